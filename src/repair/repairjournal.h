#pragma once
// The repair journal: a text file every repair run that changes anything
// appends to, so that an administrator can see afterwards what the tool
// did to a server and its files. A run's entry starts with the time, the
// server, the login and the program's version; then every changing
// statement with its outcome, every file moved (from, to) and every row's
// final report, each line with its time. Never a password: the tool writes
// none, and a server or driver text that carries the login's password (of
// four characters or more) has it written as "******".
//
// A run that changes nothing leaves the file alone: its lines are kept back
// until the first change.

#include "repairactions.h"

#include <QFile>
#include <QString>
#include <QStringList>

struct JournalFacts
{
    QString program; // "kuanbao-cli", "kuanbao"
    QString version;
    QString server;
    QString login;
    QString password; // never written; blanked out of every line
};

class RepairJournal
{
public:
    // An empty path keeps no journal.
    RepairJournal(QString path, JournalFacts facts);

    const QString &path() const { return m_path; }

    // The database the next lines are about.
    void beginRow(const QString &database) { m_database = database; }
    // A changing statement and its outcome (empty failure: it ran).
    void statement(const QString &sql, const QString &failure);
    // A file moved aside, or moved back; empty failure: it moved.
    void fileMove(const MovedFile &move, const QString &failure);
    void fileMoveBack(const MovedFile &move, const QString &failure);
    // A row's final report.
    void report(const QString &database, const QString &report);

    // Why the journal could not be written; empty while all is well.
    const QString &error() const { return m_error; }
    // True once the run's entry is in the file.
    bool started() const { return m_started; }

private:
    void change(const QString &text);
    void line(const QString &text, bool isChange);
    void write(const QStringList &lines);

    QString m_path;
    // Open from the run's first change to its end; every line is flushed.
    QFile m_file;
    JournalFacts m_facts;
    QString m_database;
    QStringList m_heldBack;
    bool m_started = false;
    QString m_error;
};

// Passes every action to the wrapped actions and writes each change and its
// outcome into the journal.
class JournaledRepairActions : public RepairActions
{
public:
    JournaledRepairActions(RepairActions &inner, RepairJournal &journal);

    void execute(const QString &sql) override;
    DbValue queryValue(const QString &field, const QString &sql) override;
    RecordSet query(const QString &sql) override;
    bool pathExists(const QString &path) const override;
    bool isRegularFile(const QString &path) const override;
    QStringList caseNamesakes(const QString &path) const override;
    QString resolve(const QString &path) const override;
    QString moveAside(const QString &path, MovedFile &moved) override;
    QString moveBack(const MovedFile &moved) override;
    bool recordsOnly() const override { return m_inner.recordsOnly(); }

private:
    RepairActions &m_inner;
    RepairJournal &m_journal;
};
