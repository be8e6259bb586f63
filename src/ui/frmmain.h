#pragma once
// frmMain: the working window. It shows the product family and server
// version, the grid of abnormal databases, the report line and the command
// buttons. The scan and the repair run on a thread of their own, so the
// window stays alive meanwhile: the stop button stops a repair between rows
// and cancels a statement the server leaves unanswered, and a close request
// waits for the run to stop. Every other command waits for the run to end.

#include "layoutskin.h"
#include "repair/abnormaldatabasemodel.h"
#include "repair/backgroundrun.h"
#include "session/appstate.h"
#include "skinwidgets.h"

#include <QMap>

class QProgressBar;
class QTableView;
class QTimer;
class frmMsg;

class frmMain : public Skinned<QWidget>
{
    Q_OBJECT

public:
    // A statement that has waited this long may be cancelled with the stop
    // button, in milliseconds.
    static constexpr int CancelOfferMs = 3000;

    explicit frmMain(AppState &app, QWidget *parent = nullptr);

    // The load handler: the caption line, then the first scan.
    void load();
    void SetCaption();
    // The scan, started on the run's thread; the grid fills when it ends.
    void LoadAcc();
    // The repair of the ticked rows, started on the run's thread. After a
    // run that rebuilt a log the window says so and asks whether DBCC
    // CHECKDB should run now.
    void Repair();
    // DBCC CHECKDB of the databases on the run's thread; the outcome per
    // database is shown in the record-set message box.
    void CheckDb(const QStringList &databases);

    bool StopRequested = false;
    AbnormalDatabaseModel &model() { return m_model; }
    bool isRunning() const { return m_run.isRunning(); }
    const SkinGeometry &skinGeometry() const { return m_skin; }

signals:
    // A scan or repair has ended and the commands take input again.
    void runFinished();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    // A close request of the window system (Alt+F4, the taskbar) goes the
    // way of the close image.
    void closeEvent(QCloseEvent *event) override;

private:
    void buildFrame();
    void applySkinGeometry();
    void setRunning(bool running);
    void showReport();
    void showRunState();
    void stopClicked();
    void requestClose();
    void runEnded();
    void quit();
    void about();
    void afterRepair();
    void showCheckDbOutcomes();

    AppState &m_app;
    AbnormalDatabaseModel m_model;
    BackgroundRun m_run;
    // The run under way, and what it leaves for the operator to hear of once
    // it ended.
    enum class Ended
    {
        Scan,
        Repair,
        CheckDb
    };
    Ended m_ended = Ended::Scan;
    QStringList m_rebuilt;
    QStringList m_movedFiles;
    QString m_journalError;
    QList<CheckDbOutcome> m_checkDbOutcomes;
    SkinGeometry m_skin;
    QMap<QString, QWidget *> m_skinControls;
    bool m_placed = false;
    // A repair's ticked rows and the rows handled so far.
    int m_ticked = 0;
    int m_handled = 0;
    // The operator asked to close while a run lasted: the program ends once
    // the run has stopped.
    bool m_quitWhenStopped = false;
    // The question asked on a close request during a run; a box of its own,
    // so that it never takes over a message of the run.
    frmMsg *m_closeQuestion = nullptr;
    // Looks at the run's statement while it lasts, to offer the cancel.
    QTimer *m_watch;

    SkinLabel *m_labCaption;
    SkinLabel *m_labAbout;
    SkinLabel *m_imgExit;
    QTableView *m_grdTable;
    SkinButton *m_cmdSelect;
    SkinButton *m_cmdClear;
    SkinButton *m_cmdBrush;
    QProgressBar *m_proDB;
    QLabel *m_labReport;
    SkinButton *m_cmdConfirm;
    SkinButton *m_cmdCancel;
    SkinButton *m_cmdStop;
};
