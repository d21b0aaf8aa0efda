// orvik-screenshots CRITERIA.DAT OUTPUT-FOLDER
//
// Drives the program on the simulated MV300 as an operator would and saves a
// picture of each window: the main window in live mode, with a recorded tree
// (also saved as recorded.tdr), the same in the high-contrast colours, and
// during a scripted run, every dialog and the
// start-up recovery question, and the warning when a collection's journal
// cannot be written.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <cstdio>

#include "app/gui/browse_view.h"
#include "app/gui/calibrate_dialog.h"
#include "app/gui/child_frame.h"
#include "app/gui/criteria_selector_widget.h"
#include "app/gui/graph_gestures.h"
#include "app/gui/graph_view.h"
#include "app/gui/main_frame.h"
#include "app/gui/results_status.h"
#include "base/gui/operator_prompts_dialog.h"
#include "base/gui/prompt_dialogs.h"
#include "chart/gui/vivid_tree_widget.h"
#include "collection/orvik_doc.h"
#include "criteria/gui/criteria_dialogs.h"
#include "criteria/gui/scripts_dialog.h"
#include "instrument/calibration_session.h"
#include "instrument/gui/init_progress_dialog.h"
#include "instrument/instrument_station.h"
#include "journal/recovery_journal.h"
#include "report/gui/preferences_dialog.h"
#include "report/gui/report_frame.h"
#include "report/gui/report_view.h"
#include "simulator/coupon_profile.h"
#include "simulator/gui/simulator_menu_widget.h"
#include "simulator/simulated_driver_port.h"
#include "simulator/simulated_instrument.h"

namespace {

using orvik::MeasurementMode;
using orvik::sim::CableAttachment;

void Wait(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool Save(QWidget& widget, const QDir& folder, const char* name) {
    widget.repaint();
    QApplication::processEvents();
    const QString path = folder.filePath(name);
    const bool saved = widget.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

// A window with a message box over its middle, as the operator sees them
// together (offscreen windows are grabbed one by one).
bool SaveOver(QWidget& window, QWidget& box, const QDir& folder, const char* name) {
    QApplication::processEvents();
    QPixmap picture = window.grab();
    const QPixmap over = box.grab();
    QPainter painter(&picture);
    painter.drawPixmap((picture.width() - over.width()) / 2, (picture.height() - over.height()) / 2,
                       over);
    painter.setPen(Qt::darkGray);
    painter.drawRect((picture.width() - over.width()) / 2, (picture.height() - over.height()) / 2,
                     over.width() - 1, over.height() - 1);
    painter.end();
    const QString path = folder.filePath(name);
    const bool saved = picture.save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    return saved;
}

void Choose(orvik::CMainFrame& frame, const QString& name) {
    orvik::CriteriaSelectorWidget* selector = frame.SelectorWidget();
    const int index = selector->findText(name);
    if (index >= 0) {
        emit selector->activated(index);
    }
}

void MeasureAndRecord(orvik::CMainFrame& frame) {
    orvik::COrvikDoc& document = *frame.ActiveDocument();
    frame.Station().RunTest(document);
    frame.Station().RecordTest(document);
}

// The graph read and compared: the recorded traces selected together in the
// tree, zoomed around the criterion's window, positions in millimetres with a
// propagation velocity set, and the pointer over the plot. The window is left
// as it was.
int SaveGraphReading(orvik::CMainFrame& frame, const QDir& folder) {
    orvik::CChildFrame& child = *frame.ActiveChild();
    QTreeWidget& tree = *child.Browse().Tree();
    orvik::CGraphView& graph = child.Graph();
    tree.setCurrentItem(tree.topLevelItem(0));
    for (int i = 1; i < tree.topLevelItemCount(); ++i) {
        tree.setCurrentItem(tree.topLevelItem(i), 0, QItemSelectionModel::Select);
    }
    graph.SetDisplayUnits({orvik::LengthUnit::Millimetres, 0.66});
    graph.repaint();
    orvik::ChartView& view = graph.Gestures().View();
    view.ZoomAround(view.ValueToPixel({5.0, 55.0}), 0.45);
    graph.repaint();
    const orvik::PixelPoint at = view.ValueToPixel({5.3, 40.0});
    QMouseEvent move(QEvent::MouseMove, QPointF(at.x, at.y), graph.mapToGlobal(QPointF(at.x, at.y)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&graph, &move);
    const bool saved = Save(frame, folder, "main_graph_reading.png");
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&graph, &leave);
    view.Reset();
    graph.SetDisplayUnits({});
    tree.clearSelection();
    return saved ? 0 : 1;
}

// The start-up question about a journal that a program left behind: one with
// the traces of the active collection, made for the picture and answered
// Later, then removed.
int SaveRecoveryQuestion(orvik::CMainFrame& frame, const QDir& folder) {
    const std::string recovery = folder.filePath("recovery-for-picture").toStdString();
    {
        orvik::COrvikDoc left;
        left.SetPath(folder.filePath("LOT7.tdr").toStdString());
        orvik::RecoveryJournal journal(recovery, left);
        for (const auto& item : frame.ActiveDocument()->Items()) {
            if (const auto* trace = dynamic_cast<const orvik::TraceRecord*>(item.get())) {
                left.AppendItem(std::make_unique<orvik::TraceRecord>(*trace));
                left.UpdateAllViews();
            }
        }
    }
    bool saved = false;
    QTimer::singleShot(300, [&] {
        QWidget* question = QApplication::activeModalWidget();
        if (question == nullptr) {
            return;
        }
        saved = Save(*question, folder, "dialog_recovery_question.png");
        for (QAbstractButton* button : question->findChildren<QAbstractButton*>()) {
            if (button->text() == "Later") {
                button->click();
            }
        }
    });
    frame.SetRecoveryFolder(recovery);
    frame.OfferRecovery();
    frame.SetRecoveryFolder({});
    QDir(QString::fromStdString(recovery)).removeRecursively();
    return saved ? 0 : 1;
}

// A collection whose journal cannot be written (a file is in the way of the
// recovery folder): the message, and the status bar's lasting warning.
int SaveJournalWarning(orvik::CMainFrame& frame, const QDir& folder) {
    const QString blocked = folder.filePath("recovery-blocked");
    QFile file(blocked);
    file.open(QIODevice::WriteOnly);
    file.close();
    frame.SetRecoveryFolder(blocked.toStdString());
    orvik::CChildFrame* child = frame.NewCollection();
    bool saved = false;
    MeasureAndRecord(frame);
    QTimer::singleShot(300, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box != nullptr) {
            saved = Save(*box, folder, "dialog_journal_warning.png");
            box->accept();
        }
    });
    Wait(600);
    saved = saved && Save(frame, folder, "main_journal_warning.png");
    child->Document().SetModified(false);
    child->close();
    QApplication::processEvents();
    frame.SetRecoveryFolder({});
    QFile::remove(blocked);
    return saved ? 0 : 1;
}

int SaveDialogs(QWidget& parent, const QDir& folder) {
    int failures = 0;
    orvik::TraceNameDialog traceName("Sample #: 4", &parent);
    traceName.show();
    failures += !Save(traceName, folder, "dialog_trace_name.png");
    orvik::CouponSerialDialog serial(&parent);
    serial.show();
    failures += !Save(serial, folder, "dialog_coupon_serial.png");
    orvik::AboutDialog about(&parent);
    about.show();
    failures += !Save(about, folder, "dialog_about.png");
    orvik::InitProgressDialog progress(&parent);
    progress.Show();
    progress.SetRange(0, 1000);
    progress.SetPosition(600);
    failures += !Save(progress, folder, "dialog_initializing_tdr.png");
    return failures;
}

// The report window over the collection, the Preferences dialog, and the
// first two pages of the report's PDF as pictures (when pdftoppm is there).
int SaveReport(orvik::CMainFrame& frame, const QDir& folder) {
    int failures = 0;
    orvik::CChildFrame& child = *frame.ActiveChild();
    auto* report = new orvik::CReportFrame(child.Document(), &child, frame.Library().Preferences);
    frame.findChild<QMdiArea*>()->addSubWindow(report);
    report->showMaximized();
    QApplication::processEvents();
    failures += !Save(frame, folder, "report_window.png");
    const std::string pdf = folder.filePath("report.pdf").toStdString();
    const orvik::Status written = orvik::WriteReportPdf(report->View().Content(), pdf);
    std::printf("%s %s\n", written ? "wrote" : "could not write", pdf.c_str());
    failures += !written;
    QProcess::execute("pdftoppm", {"-r", "80", "-png", "-f", "1", "-l", "2",
                                   QString::fromStdString(pdf), folder.filePath("report_page")});
    report->close();
    orvik::PreferencesDialog preferences(frame.Library().Preferences, false, &frame);
    preferences.ShowResultsDatabase("postgresql://orvik@floor-db/results");
    preferences.show();
    failures += !Save(preferences, folder, "dialog_preferences.png");
    return failures;
}

// The results database of a station whose server is down: the status bar
// counting what waits (kept in an outbox in the output folder), the message
// of a database that refuses, and the word on closing.
int SaveResultsWindows(orvik::CMainFrame& frame, const QDir& folder) {
    int failures = 0;
    frame.UseResults(orvik::results::LocationOrUnusable("postgresql://orvik@/results?host=" +
                                                        folder.filePath("no-server").toStdString()),
                     folder.filePath("results-outbox.sqlite").toStdString());
    orvik::ResultsStatus& results = *frame.Results();
    QMessageBox* shown = nullptr;
    results.Tell = [&](const QString& text) {
        shown = new QMessageBox(QMessageBox::Warning, orvik::kResultsCaption, text, QMessageBox::Ok,
                                &frame);
    };
    MeasureAndRecord(frame);
    Wait(800);
    failures += !Save(frame, folder, "main_results_waiting.png");
    const auto saveShown = [&](const char* name) {
        Wait(100);  // a refusal is told through the window's queue
        if (shown == nullptr) {
            std::printf("no message for %s\n", name);
            return 1;
        }
        shown->show();
        const bool saved = SaveOver(frame, *shown, folder, name);
        delete shown;
        shown = nullptr;
        return saved ? 0 : 1;
    };
    results.Refused(
        {"The results database postgresql://orvik:***@floor-db/results refused the "
         "connection: FATAL:  password authentication failed for user \"orvik\"",
         ""});
    failures += saveShown("dialog_results_refused.png");
    results.SayWhatWaitsOnClose();
    failures += saveShown("dialog_results_closing.png");
    return failures;
}

// The Criteria Manager over the library, and the Criteria Editor holding a
// criterion whose maximum exceeds the range, with the box that says so.
int SaveCriteriaDialogs(orvik::CMainFrame& frame, const QDir& folder) {
    int failures = 0;
    orvik::OperatorPromptsDialog prompts(&frame);
    orvik::CriteriaManagerDialog manager(frame.Library(), prompts, &frame);
    manager.List()->setCurrentRow(0);
    manager.show();
    failures += !Save(manager, folder, "dialog_criteria_manager.png");
    orvik::CriterionEditorDialog editor(orvik::Criterion(), prompts, &frame);
    editor.Field(orvik::CriterionField::Name)->setText("High Z");
    editor.Field(orvik::CriterionField::TargetImpedance)->setText("190");
    editor.show();
    failures += !Save(editor, folder, "dialog_criteria_editor.png");
    QMessageBox box(QMessageBox::Warning, orvik::kCriteriaValidationCaption,
                    "Maximum Impedance must be less than 200.0", QMessageBox::Ok, &editor);
    box.show();
    failures += !Save(box, folder, "dialog_criteria_validation.png");
    failures += !SaveOver(editor, box, folder, "dialog_criteria_editor_validation.png");
    return failures;
}

// Messages of the characterisation station's second start-up (its trigger
// port is the program's already) are not shown.
class QuietPrompts : public orvik::OperatorPrompts {
  public:
    void Message(const std::string&, const std::string&, orvik::PromptIcon) override {}
    bool AskYesNo(const std::string&, const std::string&) override { return false; }
    std::optional<std::string> AskTraceName(const std::string& proposed) override {
        return proposed;
    }
    std::optional<std::string> AskCouponSerial() override { return std::string(); }
};

// The Calibration dialog after a Calibrate against a 50 ohm airline, then
// closed with Cancel so that the calibration stays as it was.
bool SaveCalibrationDialog(orvik::InstrumentStation& station, orvik::CMainFrame& frame,
                           orvik::sim::SimulatedDriverPort& simulator, MeasurementMode mode,
                           const QDir& folder, const char* name) {
    QuietPrompts prompts;
    orvik::CalibrationSession session(station);
    orvik::CalibrateDialog dialog(
        session, &frame.ActiveDocument()->TraceTemplate, prompts,
        [](const std::function<void()>& work) { work(); }, &frame);
    dialog.OfferSimulatorMenu(*frame.SimulatorMenu());  // as the program does on the simulator
    if (orvik::IsDifferential(mode)) {
        dialog.OnDifferential();
    }
    simulator.Instrument().Attach(mode, CableAttachment::TerminatedAirline(50.0, 4.0));
    dialog.findChild<QLineEdit*>("operator")->setText("J. Operator");
    dialog.findChild<QLineEdit*>("knownImpedance")->setText("50");
    dialog.OnCalibrate();
    dialog.show();
    const bool saved = Save(dialog, folder, name);
    dialog.reject();
    return saved;
}

int SaveCalibrationDialogs(orvik::CMainFrame& frame, orvik::sim::SimulatedDriverPort& simulator,
                           orvik::Clock& clock, const QDir& folder) {
    int failures = 0;
    orvik::InstrumentStation& station = *frame.Instrument();
    failures += !SaveCalibrationDialog(station, frame, simulator, MeasurementMode::SingleEnded,
                                       folder, "dialog_calibration_single.png");
    failures += !SaveCalibrationDialog(station, frame, simulator, MeasurementMode::Differential,
                                       folder, "dialog_calibration_differential.png");
    // A characterisation station offers Reset.
    QuietPrompts prompts;
    orvik::InstrumentStation characterizing(simulator, clock, prompts);
    orvik::StartUpOptions options;
    options.commandLine = "orvik Characterize";
    characterizing.StartUp(options);
    failures +=
        !SaveCalibrationDialog(characterizing, frame, simulator, MeasurementMode::SingleEnded,
                               folder, "dialog_calibration_characterize.png");
    for (MeasurementMode mode : {MeasurementMode::SingleEnded, MeasurementMode::Differential}) {
        simulator.Instrument().Attach(mode, orvik::sim::DefaultAttachment(mode));
    }
    return failures;
}

// The Define and Run Scripts dialog on a script of three tests (given the
// tests it lacks), the second selected. It edits a library of its own, so the
// program's stays as loaded.
int SaveScriptsDialog(orvik::CMainFrame& frame, const std::string& criteriaPath,
                      const QDir& folder) {
    orvik::CriteriaLibrary library;
    if (!library.Load(criteriaPath)) {
        return 1;
    }
    orvik::OperatorPromptsDialog prompts(&frame);
    orvik::ScriptsDialog dialog(library, prompts, &frame);
    dialog.show();
    if (library.Scripts.empty()) {
        dialog.Button("Create")->click();
    }
    dialog.ScriptList()->setCurrentRow(0);
    QComboBox* criteria = dialog.CriteriaBox();
    QLineEdit* postfix = dialog.Field(orvik::ScriptField::Postfix);
    for (std::size_t added = library.Scripts[0]->Elements.size(); added < 3; ++added) {
        dialog.Button("Add")->click();
        const int choice = static_cast<int>(added) % std::max(criteria->count(), 1);
        criteria->setCurrentIndex(choice);
        emit criteria->activated(choice);
        const QString letter(QChar('A' + static_cast<int>(added)));
        postfix->setText(letter);
        emit postfix->textEdited(letter);
    }
    dialog.ElementList()->setCurrentRow(1);
    return Save(dialog, folder, "dialog_scripts.png") ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName("Orvik Screenshots");
    if (argc != 3) {
        std::fprintf(stderr, "usage: orvik-screenshots CRITERIA.DAT OUTPUT-FOLDER\n");
        return 2;
    }
    const std::string criteriaPath =
        QFileInfo(QString::fromLocal8Bit(argv[1])).absoluteFilePath().toStdString();
    if (!QDir().mkpath(QString::fromLocal8Bit(argv[2]))) {
        std::fprintf(stderr, "cannot create the folder %s\n", argv[2]);
        return 1;
    }
    const QDir folder(QFileInfo(QString::fromLocal8Bit(argv[2])).absoluteFilePath());
    // The diagnostic dump of each acquisition goes to the output folder.
    QDir::setCurrent(folder.path());

    orvik::SystemClock clock;
    const std::unique_ptr<orvik::sim::SimulatedDriverPort> simulatorPort =
        orvik::sim::DefaultSimulatedInstrument(clock);
    orvik::sim::SimulatedDriverPort& simulator = *simulatorPort;
    orvik::StartOptions options;
    options.Simulated = true;
    orvik::CMainFrame frame(options, simulator, clock);
    new orvik::sim::SimulatorMenuWidget(*frame.SimulatorMenu(), simulator);
    frame.resize(1280, 800);
    frame.show();
    frame.LoadCriteriaLibrary(criteriaPath);
    frame.StartInstrument();
    frame.ProcessCommandLine({});

    int failures = 0;
    Choose(frame, "SE 50 ohm");
    frame.Station().ToggleLiveMode();
    Wait(1500);
    failures += !Save(frame, folder, "main_live_mode.png");
    frame.Station().SetLiveMode(false);

    MeasureAndRecord(frame);
    Choose(frame, "Diff 100 ohm");
    MeasureAndRecord(frame);
    Choose(frame, "SE 50 ohm");
    simulator.Instrument().Attach(
        MeasurementMode::SingleEnded,
        CableAttachment::Coupon(*orvik::sim::CouponProfile::Parse("50@0-4,60@4-6,50@6-10")));
    MeasureAndRecord(frame);
    failures += !Save(frame, folder, "main_recorded_tree.png");
    // The same window in the high-contrast colours that Preferences offers.
    frame.ActiveChild()->UseColourSet(true);
    failures += !Save(frame, folder, "main_high_contrast.png");
    frame.ActiveChild()->UseColourSet(false);
    failures += SaveGraphReading(frame, folder);
    // File > Save of the recorded tree, under a name given beforehand so that
    // no file dialog waits for an answer.
    frame.ActiveDocument()->SetPath(folder.filePath("recorded.tdr").toStdString());
    if (!frame.SaveCollection(*frame.ActiveChild(), false)) {
        std::fprintf(stderr, "could not save %s\n", frame.ActiveDocument()->Path().c_str());
        ++failures;
    }

    orvik::CriteriaLibrary& library = frame.Library();
    if (!library.Scripts.empty()) {
        frame.Station().Scripts().Start(*frame.ActiveDocument(), *library.Scripts.front());
        QApplication::processEvents();  // the first criterion is applied through the queue
        MeasureAndRecord(frame);
        MeasureAndRecord(frame);
        frame.Station().RunTest(*frame.ActiveDocument());
        failures += !Save(frame, folder, "main_scripted_run.png");
    }
    // The report before the journal's warning, which stays in the status bar.
    failures += SaveReport(frame, folder);
    failures += SaveRecoveryQuestion(frame, folder);
    failures += SaveResultsWindows(frame, folder);
    failures += SaveJournalWarning(frame, folder);
    failures += SaveDialogs(frame, folder);
    failures += SaveCriteriaDialogs(frame, folder);
    failures += SaveCalibrationDialogs(frame, simulator, clock, folder);
    failures += SaveScriptsDialog(frame, criteriaPath, folder);
    frame.ActiveDocument()->SetModified(false);
    // Closed as the operator closes it, so that leak checkers see the
    // program's own shutdown.
    frame.close();
    return failures == 0 ? 0 : 1;
}
