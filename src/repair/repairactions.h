#pragma once
// What the recovery procedures do to the outside world: statements that
// change the server, reads, and the tests and moves of files. The live form
// carries them out; the dry-run form carries out only the reads and records
// every change it would have made, so the same procedures serve both. No
// form deletes a file: an old log is moved aside in its own folder.

#include "dbaccess/connection.h"
#include "dbaccess/dbvalue.h"
#include "platform/cachingfilesystem.h"
#include "platform/filesystem.h"

#include <QSet>
#include <QString>
#include <vector>

// A path in upper case as Windows writes it: every character by its own
// upper-case letter, so no character becomes two ("ß" stays "ß") and the
// path still names the same file to a comparison that ignores letter case.
QString UpperCasePath(const QString &path);

// A file moved aside: where it was and where it is now, both as written on
// this machine's disk.
struct MovedFile
{
    QString from;
    QString to;

    bool operator==(const MovedFile &) const = default;
};

class RepairActions
{
public:
    virtual ~RepairActions() = default;

    // Runs a statement that changes the server; throws DbError on failure.
    virtual void execute(const QString &sql) = 0;
    // The named field of the statement's first row (QueryValue); throws DbError.
    virtual DbValue queryValue(const QString &field, const QString &sql) = 0;
    // The statement's first result set; throws DbError.
    virtual RecordSet query(const QString &sql) = 0;
    virtual bool pathExists(const QString &path) const = 0;
    // True for an ordinary file: not a folder, a device or a symbolic link.
    virtual bool isRegularFile(const QString &path) const = 0;
    // The files a path names ignoring letter case (FileSystem::caseNamesakes).
    virtual QStringList caseNamesakes(const QString &path) const = 0;
    // The path as it is written on disk (letter case resolved).
    virtual QString resolve(const QString &path) const = 0;
    // Renames the file at path in its own folder to "<name>.<yyyyMMdd-
    // HHmmss>.old" (AsideFileName); on success `moved` says where it went.
    // Empty text on success, otherwise the failure's description.
    virtual QString moveAside(const QString &path, MovedFile &moved) = 0;
    // Renames a moved file back to where it was; empty text on success.
    virtual QString moveBack(const MovedFile &moved) = 0;
    // True when changes are only recorded (a dry run): the server's state
    // after a repair then says nothing about the repair.
    virtual bool recordsOnly() const { return false; }
};

class LiveRepairActions : public RepairActions
{
public:
    LiveRepairActions(Connection &conn, FileSystem &files);

    void execute(const QString &sql) override;
    DbValue queryValue(const QString &field, const QString &sql) override;
    RecordSet query(const QString &sql) override;
    bool pathExists(const QString &path) const override;
    bool isRegularFile(const QString &path) const override;
    QStringList caseNamesakes(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString moveAside(const QString &path, MovedFile &moved) override;
    QString moveBack(const MovedFile &moved) override;

private:
    Connection &m_conn;
    // A run asks about the files of a few data folders over and over: each
    // folder is resolved and listed once per run.
    CachingFileSystem m_files;
};

// One change a dry run would have made.
struct PlannedChange
{
    enum class Kind
    {
        Statement,
        FileMove,
        FileMoveBack
    };
    Kind kind = Kind::Statement;
    QString text; // the statement, or the path of the file
    QString to;   // where a moved file would go
};

class DryRunRepairActions : public RepairActions
{
public:
    DryRunRepairActions(Connection &conn, FileSystem &files);

    void execute(const QString &sql) override;
    DbValue queryValue(const QString &field, const QString &sql) override;
    RecordSet query(const QString &sql) override;
    bool pathExists(const QString &path) const override;
    bool isRegularFile(const QString &path) const override;
    QStringList caseNamesakes(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString moveAside(const QString &path, MovedFile &moved) override;
    QString moveBack(const MovedFile &moved) override;
    bool recordsOnly() const override { return true; }

    const std::vector<PlannedChange> &changes() const { return m_changes; }
    // Hands over the changes recorded so far and starts a new list.
    std::vector<PlannedChange> takeChanges();

private:
    Connection &m_conn;
    CachingFileSystem m_files;
    std::vector<PlannedChange> m_changes;
    // Files a recorded move has taken away, as they are written on disk: a
    // later test for the same file, in whatever letter case, finds none, as
    // it would in the run itself.
    QSet<QString> m_moved;
    // The names recorded moves have given their files.
    QStringList m_taken;
};
