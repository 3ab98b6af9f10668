// The main window on the offscreen platform, without the 3D view: layout, hints, tab
// order, control states as applied, sample files with their questions and messages, and
// the Warning of a refused fit.

#include "ui/main_window.h"

#include <QtTest/qtestspontaneevent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <vector>

#include "connection/readout_format.h"
#include "presentation/guidance.h"
#include "presentation/sample_clouds.h"
#include "recording_dialogs.h"
#include "serial/qt_serial_channel.h"
#include "support/as_ordinary_user.h"
#include "ui/about_box.h"
#include "ui/bevel_panel.h"
#include "ui/board_check_window.h"
#include "ui/coverage_map.h"
#include "ui/face_indicator.h"
#include "ui/report_window.h"
#include "ui/translation.h"
#include "window_overlaps.h"
#include "window_without_board.h"
#include "workflow/number_format.h"
#include "workflow/report.h"
#include "workflow/sample_file.h"

// The synthetic board names a lambda "emit", which Qt defines away as a keyword.
#undef emit
#include "support/synthetic_board.h"

namespace ahrs::ui {
namespace {

using ahrs::testing::AsOrdinaryUser;
using testing::RecordingDialogs;

// Samples on a tilted, offset ellipsoid: enough directions for both fits. With `lowestZ`
// above -1 only the directions down to that height are sampled (0: the upper half).
std::vector<MagSample> EllipsoidSamples(int count, double lowestZ = -1.0) {
  std::vector<MagSample> samples;
  const double golden = M_PI * (3.0 - std::sqrt(5.0));
  for (int i = 0; i < count; ++i) {
    const double z = 1.0 - (1.0 - lowestZ) * (i + 0.5) / count;
    const double r = std::sqrt(1.0 - z * z);
    const double a = golden * i;
    samples.push_back({static_cast<float>(40 + 520 * r * std::cos(a)),
                       static_cast<float>(-25 + 470 * r * std::sin(a)),
                       static_cast<float>(10 + 430 * z)});
  }
  return samples;
}

QByteArray FileBytes(const QString& name) {
  QFile file(name);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class MainWindowTest : public testing::WindowWithoutBoardTest {
 protected:
  void SetUp() override {
    WindowWithoutBoardTest::SetUp();
    if (HasFatalFailure()) return;
    window->link().WindowActivated();  // what the first activation does
  }

  QString InFolder(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

  // Puts samples into the store and runs the calibration, keeping the selection.
  void Calibrate(const std::vector<MagSample>& samples) {
    CalibrationSession& session = window->session();
    session.SetSelectRefinedWhenFitted(false);
    session.LoadSamples(samples);
    session.SetSelectRefinedWhenFitted(true);
  }

  void WriteFile(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }
};

TEST_F(MainWindowTest, StartsInModeTestWithTheLayout) {
  EXPECT_EQ(window->windowTitle(), "AHRS RAZOR test");
  EXPECT_EQ(window->size(), QSize(800, 600));
  EXPECT_EQ(window->view()->geometry(), QRect(0, 0, 800, 600));
  EXPECT_EQ(window->modeBox->geometry(), QRect(800 - 8 - 136, 48, 136, 33));
  EXPECT_EQ(window->centerButton->geometry(), QRect(800 - 8 - 136, 600 - 47 - 33, 136, 33));
  EXPECT_EQ(window->zButton->geometry(), QRect(800 - 112 - 33, 600 - 4 - 33, 33, 33));
  EXPECT_EQ(window->extendedPanel->geometry(), QRect(7, 600 - 5 - 32, 138, 32));

  // Mode Test after the first activation: Connect, Center and the view buttons only.
  EXPECT_TRUE(window->connectButton->isVisible());
  EXPECT_TRUE(window->centerButton->isVisible());
  EXPECT_TRUE(window->xButton->isVisible());
  EXPECT_FALSE(window->loadButton->isVisible());
  EXPECT_FALSE(window->startButton->isVisible());
  EXPECT_FALSE(window->inputPanel->isVisible());
  EXPECT_TRUE(window->scene().headModel.visible);
  EXPECT_TRUE(window->scene().headModel.loaded);
  EXPECT_EQ(window->scene().labelZ.text, "North");
  EXPECT_EQ(window->scene().axisCircles.cloud.positions().size(), 1095u);

  // Distances to the anchored edges are kept.
  window->resize(1000, 700);
  EXPECT_EQ(window->view()->geometry(), QRect(0, 0, 1000, 700));
  EXPECT_EQ(window->modeBox->geometry(), QRect(1000 - 8 - 136, 48, 136, 33));
  EXPECT_EQ(window->xButton->geometry(), QRect(1000 - 8 - 33, 700 - 4 - 33, 33, 33));
  EXPECT_EQ(window->filterPanel->geometry(), QRect(7, 700 - 149 - 32, 138, 32));
  EXPECT_FLOAT_EQ(window->scene().camera.sceneScale, 700.0f / 369.0f);
}

TEST_F(MainWindowTest, HintsCaptionsAndTabOrder) {
  EXPECT_EQ(window->loadButton->text(), "&Load");
  EXPECT_EQ(window->filterBox->text(), "&Filter all");
  // A check box shows its panel's hint.
  EXPECT_TRUE(window->standardBox->toolTip().isEmpty());
  EXPECT_FALSE(window->standardPanel->toolTip().isEmpty());
  // The layout's fonts resolve to their metric twins.
  EXPECT_EQ(QFontInfo(window->connectButton->font()).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(window->connectButton->font()).pixelSize(), 21);
  EXPECT_TRUE(window->connectButton->font().bold());
  // Hints in the large bold face from the start.
  EXPECT_EQ(QToolTip::font().family(), "Arial");
  EXPECT_EQ(QToolTip::font().pointSize(), 16);
  EXPECT_TRUE(QToolTip::font().bold());
  EXPECT_TRUE(window->inputBox->isChecked());
  EXPECT_TRUE(window->extendedBox->isChecked());
  EXPECT_FALSE(window->standardBox->isChecked());

  const QStringList expected{"cbMode",     "bConnect",  "bX",      "bY",          "bZ",
                             "bLoad",      "cbFilter",  "bReport", "cbShowInput", "cbShowStandart",
                             "cbExtended", "cbRefined", "bStart",  "bSave",       "bCenter"};
  QStringList order;
  QWidget* w = window->modeBox;
  for (int i = 0; i < expected.size(); ++i) {
    order << w->objectName();
    do {
      w = w->nextInFocusChain();
    } while (w != window->modeBox && !expected.contains(w->objectName()));
  }
  EXPECT_EQ(order, expected);
}

// Hints in the user's language: a Russian locale gets the board owners' Russian hints, any
// other the English ones.
TEST_F(MainWindowTest, HintsInTheUsersLanguage) {
  struct Hint {
    QWidget* (*widget)(MainWindow&);
    const char* english;
    const char* russian;
  };
  const Hint hints[] = {
      {[](MainWindow& w) -> QWidget* { return w.modeBox; }, "Choose the mode: Test or Calibration",
       "Выбор  режимов Тестирование/Калибровка"},
      {[](MainWindow& w) -> QWidget* { return w.connectButton; },
       "Connect or disconnect the AHRS RAZOR", "Подключить/Отключить AHRS RAZOR"},
      {[](MainWindow& w) -> QWidget* { return w.startButton; }, "Start or end the calibration",
       "Начало/Конец калибровки"},
      {[](MainWindow& w) -> QWidget* { return w.loadButton; }, "Load earlier results",
       "Загрузить предыдущие результаты"},
      {[](MainWindow& w) -> QWidget* { return w.saveButton; }, "Save the current results",
       "Сохранить текущие результаты"},
      {[](MainWindow& w) -> QWidget* { return w.reportButton; },
       "Calibration report for \"RAZOR_AHRS.ino\"", "Очет по калибровке для \"RAZOR_AHRS.ino\""},
      {[](MainWindow& w) -> QWidget* { return w.centerButton; },
       "Center (the sensor's Y axis perpendicular to the screen)",
       "Центрирование (Ось Y датчика перпендикулярна экрану)"},
      {[](MainWindow& w) -> QWidget* { return w.zButton; }, "Center on the Z axis",
       "Центрирование по оси Z"},
      {[](MainWindow& w) -> QWidget* { return w.yButton; }, "Center on the Y axis",
       "Центрирование по оси Y"},
      {[](MainWindow& w) -> QWidget* { return w.xButton; }, "Center on the X axis",
       "Центрирование по оси X"},
      {[](MainWindow& w) -> QWidget* { return w.filterPanel; }, "Filter the input data",
       "Фильтровать входные данные"},
      {[](MainWindow& w) -> QWidget* { return w.inputPanel; }, "Show the input data",
       "Показывать входные данные"},
      {[](MainWindow& w) -> QWidget* { return w.standardPanel; },
       "Show the Standard calibration's results", "Показывать результаты Стандартной калибровки"},
      {[](MainWindow& w) -> QWidget* { return w.extendedPanel; },
       "Show the Extended calibration's results", "Показывать результаты Расширенной калибровки"},
      {[](MainWindow& w) -> QWidget* { return w.refinedPanel; },
       "Show the Refined calibration's results", "Показывать результаты Уточнённой калибровки"},
      {[](MainWindow& w) -> QWidget* { return w.coverageMap; },
       "Directions covered: turn the sensor until the whole map is filled",
       "Охваченные направления: поворачивайте датчик, пока не заполнится вся карта"},
      {[](MainWindow& w) -> QWidget* { return w.reportWindow->copyButton; },
       "Copy the results to the clipboard for pasting into \"Razor_AHRS.ino\"",
       "Скопировать результаты в буфер для вставки в \"Razor_AHRS.ino\""},
      {[](MainWindow& w) -> QWidget* { return w.helpButton; }, "User guide (F1) and About",
       "Руководство пользователя (F1) и О программе"},
  };
  MainWindowOptions options;
  options.withOpenGL = false;
  options.headModelSearchPath = {AHRSCOPE_SOURCE_DIR "/assets"};
  options.sampleFolder = folder.path();
  for (const char* locale : {"ru_RU", "ru_UA", "en_US", "de_DE", "C"}) {
    SCOPED_TRACE(locale);
    const bool russian = QLocale(locale).language() == QLocale::Russian;
    EXPECT_EQ(InstallTranslation(QLocale(locale)), russian);
    MainWindow localised(channel, &dialogs, options);
    for (const Hint& hint : hints) {
      const QString expected = QString::fromUtf8(russian ? hint.russian : hint.english);
      EXPECT_EQ(hint.widget(localised)->toolTip().toStdString(), expected.toStdString());
    }
    // The captions and the dialogs' texts stay as they are.
    EXPECT_EQ(localised.loadButton->text(), "&Load");
    EXPECT_EQ(localised.reportWindow->copyButton->text(), "Copy Results To ClipBoard");
  }
  InstallTranslation(QLocale::c());
}

// The Latin words of `text` that are not the board's and the layout's own names (captions,
// the firmware's file, units): what a Russian window must not show. Markup, and the paths
// in `paths`, are left out.
QStringList EnglishWords(QString text, const QStringList& paths) {
  static const QStringList names = {
      "Connect",   "Disconnect",  "Start",    "Stop",    "Load",  "Save",    "Report",
      "Center",    "Standart",    "Extended", "Refined", "Input", "Filter",  "all",
      "Test",      "Calibration", "AHRS",     "RAZOR",   "Rmax",  "Rmin",    "ahrscope",
      "MIT",       "Copyright",   "Razor",    "ino",     "Copy",  "Results", "To",
      "ClipBoard", "Cancel",      "OK",       "README",  "md",    "Check",   "board",
      "Send",      "Close"};
  for (const QString& path : paths) text.remove(QDir::toNativeSeparators(path));
  text.replace(QRegularExpression(QStringLiteral("<[^>]*>")), QStringLiteral(" "));
  // Devices and files, also a path broken over the lines of the log.
  text.remove(QRegularExpression(QStringLiteral("\\S*/\\S*|\\S+\\.(csv|float)\\b")));
  QStringList found;
  const QRegularExpression word(QStringLiteral("[A-Za-z]{2,}"));
  for (const QRegularExpressionMatch& m : word.globalMatch(text)) {
    if (!names.contains(m.captured())) found << m.captured();
  }
  return found;
}

// Under a Russian locale every text of the window's own is Russian: hints, the help menu
// and the About box, the close question, the status line after a save, the texts over the
// view and the verdict rows after a whole-board capture, the report's and Check board's
// labels. The captions the layout names keep their English, and so does what the board's
// firmware is told.
TEST_F(MainWindowTest, RussianWindowHasNoEnglishOfItsOwn) {
  ASSERT_TRUE(InstallTranslation(QLocale("ru_RU")));
  MainWindowOptions options;
  options.withOpenGL = false;
  options.headModelSearchPath = {AHRSCOPE_SOURCE_DIR "/assets"};
  options.sampleFolder = folder.path();
  MainWindow localised(channel, &dialogs, options);
  localised.show();
  localised.modeBox->setCurrentIndex(1);
  ahrs::testing::SyntheticBoard board;
  board.poses = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};
  CalibrationSession& session = localised.session();
  session.StartCapture();
  for (const RawFrame& frame : ahrs::testing::MakeBoardFrames(board)) session.AppendFrame(frame);
  session.FinishCapture();
  ASSERT_TRUE(localised.verdictRows->isVisible());
  localised.close();  // asks whether to save the capture; cancelled
  ASSERT_EQ(dialogs.questions.size(), 1);
  dialogs.saveNames = {InFolder("board.csv")};
  localised.resize(1280, 1024);  // room in the log beside the rows for the whole note
  ASSERT_TRUE(localised.SaveSampleFile());
  EXPECT_TRUE(QString::fromStdString(localised.scene().statusText.text).contains("Сохранено"))
      << localised.scene().statusText.text;

  QStringList texts = {dialogs.questions[0].section('|', 1),
                       AboutText(QStringLiteral("1.0"), folder.path(), QString()),
                       localised.verdictRows->text(),
                       QString::fromStdString(localised.scene().resultText.text),
                       QString::fromStdString(localised.scene().statusText.text),
                       localised.checkWindow->windowTitle(),
                       localised.reportWindow->qualityLabel->text()};
  for (QAction* action : localised.helpButton->menu()->actions()) texts << action->text();
  for (QWidget* w : localised.findChildren<QWidget*>()) texts << w->toolTip();
  for (QLabel* label : localised.checkWindow->findChildren<QLabel*>()) texts << label->text();
  for (QWidget* w : localised.checkWindow->findChildren<QWidget*>()) texts << w->toolTip();
  for (int column = 0; column < localised.checkWindow->table->columnCount(); ++column) {
    if (QTableWidgetItem* header = localised.checkWindow->table->horizontalHeaderItem(column)) {
      texts << header->text();
    }
  }
  const QStringList paths = {folder.path()};
  for (const QString& text : texts) {
    EXPECT_EQ(EnglishWords(text, paths).join(' ').toStdString(), "") << text.toStdString();
  }
  InstallTranslation(QLocale::c());
}

// The face words of the lamps, their hints and the prompt follow the hints' language; a face
// word missing from the translation would stay English inside a Russian sentence.
TEST(FaceText, FaceWordsAreTranslatedWhereTheHintsAre) {
  const FaceWording wordings[] = {FaceWording::kWithAxis, FaceWording::kPlain, FaceWording::kLabel,
                                  FaceWording::kAxis};
  for (const char* locale : {"ru_RU", "C"}) {
    SCOPED_TRACE(locale);
    const bool russian = InstallTranslation(QLocale(locale));
    for (int face = 0; face < kFaces; ++face) {
      for (FaceWording wording : wordings) {
        const std::string english = FaceName(face, wording);
        const std::string shown = FaceText(face, wording).toStdString();
        if (russian) {
          EXPECT_NE(shown, english) << face;
        } else {
          EXPECT_EQ(shown, english) << face;
        }
      }
    }
  }
  ASSERT_TRUE(InstallTranslation(QLocale("ru_RU")));
  EXPECT_EQ(FaceText(3).toStdString(), "на левом краю (Y вверх)");
  InstallTranslation(QLocale::c());
}

// The wheel zooms once per turn wherever the pointer is over the window, also over the
// mode box while a capture has disabled it (the box does not use the turn then).
TEST_F(MainWindowTest, WheelZoomsOnceOverAnyControl) {
  QWidget* const targets[] = {window->view(), window->connectButton, window->modeBox};
  for (bool modeBoxEnabled : {true, false}) {
    window->modeBox->setEnabled(modeBoxEnabled);
    for (QWidget* target : targets) {
      SCOPED_TRACE(target->objectName().toStdString() + (modeBoxEnabled ? "" : ", box disabled"));
      ViewControls& controls = window->viewControls();
      controls.zoomFocalLength = 100.0f;
      const QPointF local(5, 5);
      QWheelEvent wheel(local, target->mapToGlobal(local), QPoint(), QPoint(0, 120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      // As from the window system: a turn a widget does not use travels to its parent.
      // (sendEvent would clear the mark, so the event goes straight to notify).
      QSpontaneKeyEvent::setSpontaneous(&wheel);
      QCoreApplication::instance()->notify(target, &wheel);
      EXPECT_FLOAT_EQ(controls.zoomFocalLength, 105.0f);
    }
  }
}

TEST_F(MainWindowTest, ControlStatesAsApplied) {
  window->modeBox->setCurrentIndex(1);
  EXPECT_EQ(window->windowTitle(), "AHRS RAZOR calibration");
  // No board, no samples.
  EXPECT_TRUE(window->loadButton->isVisible());
  EXPECT_FALSE(window->startButton->isVisible());
  EXPECT_FALSE(window->centerButton->isVisible());
  EXPECT_FALSE(window->reportButton->isVisible());
  EXPECT_FALSE(window->scene().rawMarker.visible);
  EXPECT_TRUE(window->scene().unitSphere.visible);
  EXPECT_EQ(window->scene().labelMinusY.text, "Y-");

  Calibrate(EllipsoidSamples(500));
  EXPECT_TRUE(window->saveButton->isVisible());
  EXPECT_TRUE(window->reportButton->isVisible());
  EXPECT_TRUE(window->filterPanel->isVisible());
  // Report stands where Center stands in mode Test.
  EXPECT_EQ(window->reportButton->geometry(), QRect(800 - 8 - 136, 600 - 47 - 33, 136, 33));
  EXPECT_TRUE(window->scene().extendedCloud.visible);
  EXPECT_FALSE(window->scene().standardCloud.visible);
  EXPECT_TRUE(window->scene().minMaxLine.visible);
  EXPECT_EQ(window->scene().extendedCloud.cloud.positions().size(), 500u);

  // Selecting Standart through its box unchecks Extended and swaps the clouds.
  window->standardBox->click();
  EXPECT_FALSE(window->extendedBox->isChecked());
  EXPECT_TRUE(window->scene().standardCloud.visible);
  EXPECT_FALSE(window->scene().extendedCloud.visible);
  // Both unchecked: the corrected clouds and the line go, the panels stay.
  window->standardBox->click();
  EXPECT_FALSE(window->scene().standardCloud.visible);
  EXPECT_FALSE(window->scene().minMaxLine.visible);
  EXPECT_TRUE(window->extendedPanel->isVisible());
  window->extendedBox->click();

  // Test and back: the data stay, the picture comes back.
  window->modeBox->setCurrentIndex(0);
  EXPECT_FALSE(window->scene().inputCloud.visible);
  EXPECT_FALSE(window->scene().unitSphere.visible);
  EXPECT_TRUE(window->scene().headModel.visible);
  EXPECT_EQ(window->scene().labelMinusX.text, "East");
  EXPECT_TRUE(window->centerButton->isVisible());
  window->modeBox->setCurrentIndex(1);
  EXPECT_TRUE(window->scene().extendedCloud.visible);
  EXPECT_TRUE(window->scene().inputCloud.visible);
  EXPECT_EQ(window->scene().labelMinusX.text, "X-");
  EXPECT_EQ(window->scene().extendedCloud.cloud.positions().size(), 500u);
}

TEST_F(MainWindowTest, OverwriteQuestion) {
  const std::vector<MagSample> samples = EllipsoidSamples(20);
  Calibrate(samples);
  const QString existing = InFolder("taken.float");
  const QString fresh = InFolder("fresh.float");
  const QByteArray old("old content");
  const QByteArray written = QByteArray(20 * kSampleRecordBytes, '\0');

  struct Case {
    const char* name;
    std::vector<QString> dialogAnswers;
    std::vector<QuestionAnswer> questionAnswers;
    bool saved;
    int dialogsShown;
    int questionsAsked;
  };
  const Case cases[] = {
      {"Yes overwrites", {existing}, {QuestionAnswer::Yes}, true, 1, 1},
      {"No shows the dialog again", {existing, fresh}, {QuestionAnswer::No}, true, 2, 1},
      {"Cancel writes nothing", {existing}, {QuestionAnswer::Cancel}, false, 1, 1},
      {"cancelled dialog writes nothing", {QString()}, {}, false, 1, 0},
  };
  for (const Case& c : cases) {
    WriteFile(existing, old);
    QFile::remove(fresh);
    dialogs = RecordingDialogs();
    dialogs.saveNames.assign(c.dialogAnswers.begin(), c.dialogAnswers.end());
    dialogs.answers.assign(c.questionAnswers.begin(), c.questionAnswers.end());

    EXPECT_EQ(window->SaveSampleFile(), c.saved) << c.name;
    EXPECT_EQ(dialogs.proposedSaveNames.size(), c.dialogsShown) << c.name;
    EXPECT_EQ(dialogs.questions.size(), c.questionsAsked) << c.name;
    if (c.questionsAsked > 0) {
      EXPECT_EQ(dialogs.questions[0], "Question|" + existing + "already exists!\r\nOverrwrite It?");
    }
    if (c.dialogsShown > 1) {
      EXPECT_EQ(dialogs.proposedSaveNames[1], existing) << c.name;  // the chosen name again
    }
    const bool overwritten = c.saved && c.questionAnswers[0] == QuestionAnswer::Yes;
    EXPECT_EQ(FileBytes(existing).size(), overwritten ? written.size() : old.size()) << c.name;
    EXPECT_EQ(QFile::exists(fresh), c.dialogsShown > 1) << c.name;
    EXPECT_TRUE(dialogs.messages.empty()) << c.name;
  }
  // The first proposal is the first free default name in the sample folder.
  EXPECT_EQ(dialogs.proposedSaveNames[0], InFolder("MagRow000.float"));
}

TEST_F(MainWindowTest, LoadMessagesLeaveTheStoreAlone) {
  const std::vector<MagSample> samples = EllipsoidSamples(30);
  Calibrate(samples);
  WriteFile(InFolder("empty.float"), QByteArray());
  QByteArray twoAndABit(2 * kSampleRecordBytes + 5, '\0');
  EncodeSampleRecord({1.0f, 2.0f, 3.0f}, reinterpret_cast<unsigned char*>(twoAndABit.data()));

  struct Case {
    const char* file;
    MessageKind kind;
    const char* caption;
    QString text;
    int samplesAfter;
  };
  const QString missing = InFolder("missing.float");
  const Case cases[] = {
      {"missing.float", MessageKind::Error, "Open error",
       "File \r\n" + missing + "\r\nis not exists!", 30},
      {"empty.float", MessageKind::Error, "Open error", "the file holds no samples", 30},
  };
  for (const Case& c : cases) {
    dialogs = RecordingDialogs();
    dialogs.openNames = {InFolder(c.file)};
    window->onLoadClicked();
    ASSERT_EQ(dialogs.messages.size(), 1u) << c.file;
    EXPECT_EQ(dialogs.messages[0].kind, c.kind) << c.file;
    EXPECT_EQ(dialogs.messages[0].caption, c.caption) << c.file;
    EXPECT_EQ(dialogs.messages[0].text, c.text) << c.file;
    EXPECT_EQ(window->session().store().sampleCount, c.samplesAfter) << c.file;
    EXPECT_EQ(window->session().store().rawSamples[0].x, samples[0].x) << c.file;
  }

  // A trailing incomplete record is dropped, and the operator is told so.
  WriteFile(InFolder("partial.float"), twoAndABit);
  dialogs = RecordingDialogs();
  dialogs.openNames = {InFolder("partial.float")};
  window->onLoadClicked();
  EXPECT_EQ(window->session().store().sampleCount, 2);
  ASSERT_FALSE(dialogs.messages.empty());
  EXPECT_EQ(dialogs.messages.back().kind, MessageKind::Warning);
  EXPECT_EQ(dialogs.messages.back().caption, "Warning");
  EXPECT_TRUE(dialogs.messages.back().text.contains("2"))
      << dialogs.messages.back().text.toStdString();
}

// Bytes of a sample file holding `count` samples (k, 2k, 1) and `strayBytes` more.
QByteArray FewSamplesFile(int count, int strayBytes = 0) {
  QByteArray bytes(count * kSampleRecordBytes + strayBytes, '\0');
  for (int i = 0; i < count; ++i) {
    EncodeSampleRecord({float(i), float(2 * i), 1.0f},
                       reinterpret_cast<unsigned char*>(bytes.data()) + i * kSampleRecordBytes);
  }
  return bytes;
}

TEST_F(MainWindowTest, RefusedFitShowsTheWarningAndNoEarlierCalibration) {
  window->modeBox->setCurrentIndex(1);
  Calibrate(EllipsoidSamples(200));
  ASSERT_FALSE(window->scene().extendedCloud.cloud.positions().empty());

  // Five samples are too few for a fit.
  WriteFile(InFolder("few.float"), FewSamplesFile(5));
  dialogs.openNames = {InFolder("few.float")};
  window->onLoadClicked();
  EXPECT_TRUE(dialogs.messages.empty()) << "the fit's box opens after the handler";
  QCoreApplication::processEvents();

  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::FitRefused);
  EXPECT_EQ(dialogs.messages[0].caption, "Warning");
  EXPECT_EQ(dialogs.messages[0].text.toStdString(), kTooFewSamplesMessage);
  EXPECT_EQ(window->session().store().sampleCount, 5);
  // The corrected cloud and the ratio of the earlier samples are gone; the new ones show.
  EXPECT_TRUE(window->scene().extendedCloud.cloud.positions().empty());
  EXPECT_EQ(window->scene().inputCloud.cloud.positions().size(), 5u);
  EXPECT_EQ(window->scene().resultText.text, std::string("5 p\r\n") + kFitRefusedText);
}

QByteArray SampleFileBytes(const std::vector<MagSample>& samples) {
  QByteArray bytes(static_cast<int>(samples.size()) * kSampleRecordBytes, '\0');
  for (std::size_t i = 0; i < samples.size(); ++i) {
    EncodeSampleRecord(samples[i],
                       reinterpret_cast<unsigned char*>(bytes.data()) + i * kSampleRecordBytes);
  }
  return bytes;
}

// A load whose fit is refused, after one that fitted: the count, the clouds, the result
// text and the report all describe the samples now in the store, and the report has
// nothing to copy (pasted, the earlier or an all-zero calibration would be wrong).
TEST_F(MainWindowTest, RefusedLoadAfterAGoodOneLeavesNoEarlierCalibrationOnShow) {
  window->modeBox->setCurrentIndex(1);
  WriteFile(InFolder("good.float"), SampleFileBytes(EllipsoidSamples(500)));
  std::vector<MagSample> ring;  // a board turned about one axis only
  for (int i = 0; i < 300; ++i) {
    const double a = 2.0 * M_PI * i / 300;
    ring.push_back({static_cast<float>(40 + 500 * std::cos(a)),
                    static_cast<float>(-25 + 500 * std::sin(a)), 10.0f});
  }
  WriteFile(InFolder("ring.float"), SampleFileBytes(ring));
  WriteFile(InFolder("few.float"), FewSamplesFile(5));

  struct Case {
    const char* file;
    int count;
    const char* refusal;
    QCheckBox* selection;
  };
  const Case cases[] = {
      {"ring.float", 300, kNotAnEllipsoidMessage, window->extendedBox},
      {"few.float", 5, kTooFewSamplesMessage, window->standardBox},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    dialogs = RecordingDialogs();
    dialogs.openNames = {InFolder("good.float"), InFolder(c.file)};
    window->onLoadClicked();
    if (!c.selection->isChecked()) c.selection->click();
    ASSERT_GE(window->FillReport().size(), 16);
    QGuiApplication::clipboard()->setText("what the operator copied before");

    window->onLoadClicked();
    QCoreApplication::processEvents();

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].kind, MessageKind::FitRefused);
    EXPECT_EQ(dialogs.messages[0].text.toStdString(), c.refusal);
    const Scene& scene = window->scene();
    EXPECT_EQ(window->session().store().sampleCount, c.count);
    EXPECT_EQ(scene.resultText.text, std::to_string(c.count) + " p\r\n" + kFitRefusedText);
    EXPECT_TRUE(scene.resultText.visible);
    EXPECT_EQ(scene.inputCloud.cloud.positions().size(), static_cast<std::size_t>(c.count));
    EXPECT_TRUE(scene.inputCloud.visible);
    EXPECT_TRUE(scene.extendedCloud.cloud.positions().empty());
    EXPECT_TRUE(scene.standardCloud.cloud.positions().empty());
    EXPECT_FALSE(scene.extendedCloud.visible || scene.standardCloud.visible);
    EXPECT_FALSE(scene.minMaxLine.visible);
    EXPECT_TRUE(window->saveButton->isVisible());  // the samples can still be kept

    // The report window says why, and its copy button leaves the clipboard alone.
    QStringList memo;
    QTimer::singleShot(0, window.get(), [&] {
      memo = window->reportWindow->Lines();
      window->reportWindow->copyButton->click();
      window->reportWindow->okButton->click();
    });
    window->onReportClicked();
    EXPECT_EQ(memo, (QStringList{kFitRefusedLine, c.refusal}));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "what the operator copied before");
    EXPECT_EQ(dialogs.messages.size(), 1u) << "a copy was announced";
  }

  // A later successful fit brings the calibration back; new samples with a refined
  // calibration show it.
  dialogs = RecordingDialogs();
  dialogs.openNames = {InFolder("good.float")};
  window->onLoadClicked();
  ASSERT_TRUE(window->session().hasRefinedCalibration());
  EXPECT_EQ(window->FillReport().size(), 17);
  EXPECT_TRUE(window->scene().refinedCloud.visible);
  EXPECT_EQ(window->scene().refinedCloud.cloud.positions().size(), 500u);
  window->standardBox->click();
  EXPECT_EQ(window->FillReport().size(), 16);
  EXPECT_TRUE(window->scene().standardCloud.visible);
  EXPECT_EQ(window->scene().standardCloud.cloud.positions().size(), 500u);
}

// A file with a torn last record whose samples the fit refuses: the file's warning first,
// then the fit's, each box on its own (the second opens when the first has closed).
TEST_F(MainWindowTest, LoadWarnsAboutTheFileBeforeTheFit) {
  window->modeBox->setCurrentIndex(1);
  WriteFile(InFolder("torn.float"), FewSamplesFile(5, 7));
  int openBoxes = 0;
  int mostOpenAtOnce = 0;
  dialogs.onMessage = [&](const testing::ShownMessage&) {
    mostOpenAtOnce = std::max(mostOpenAtOnce, ++openBoxes);
    QCoreApplication::processEvents();  // what a real box's event loop does
    --openBoxes;
  };
  dialogs.openNames = {InFolder("torn.float")};
  window->onLoadClicked();
  QCoreApplication::processEvents();

  ASSERT_EQ(dialogs.messages.size(), 2u);
  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Warning);
  EXPECT_EQ(dialogs.messages[0].text,
            "the file's length is not a multiple of 12 bytes; 5 complete samples were loaded");
  EXPECT_EQ(dialogs.messages[1].kind, MessageKind::FitRefused);
  EXPECT_EQ(dialogs.messages[1].text.toStdString(), kTooFewSamplesMessage);
  EXPECT_EQ(mostOpenAtOnce, 1);
}

// Loading during a capture would mix the file into the live samples (or, with a full
// file, end the capture and drop them): Load is unavailable until the capture ends.
TEST_F(MainWindowTest, LoadIsUnavailableWhileACaptureRuns) {
  window->modeBox->setCurrentIndex(1);
  WriteFile(InFolder("file.float"), FewSamplesFile(20));
  EXPECT_TRUE(window->loadButton->isEnabled());

  window->session().ToggleCapture();  // as the Start button does
  ASSERT_TRUE(window->session().capturing());
  ASSERT_TRUE(window->session().AppendSample({100, 200, 300}));
  EXPECT_TRUE(window->loadButton->isVisible());
  EXPECT_FALSE(window->loadButton->isEnabled());

  dialogs.openNames = {InFolder("file.float")};
  window->onLoadClicked();  // any way in, not only the button
  EXPECT_TRUE(dialogs.openDialogStarts.isEmpty()) << "the open dialog was shown";
  EXPECT_TRUE(window->session().capturing());
  EXPECT_EQ(window->session().store().sampleCount, 1);
  EXPECT_EQ(window->session().store().rawSamples[0].x, 100.0f);

  window->session().ToggleCapture();
  EXPECT_TRUE(window->loadButton->isEnabled());
  dialogs.saveAnswers = {SaveAnswer::Discard};  // the captured sample is not kept
  window->onLoadClicked();
  EXPECT_EQ(window->session().store().sampleCount, 20);
}

// Captures go to a per-user folder, never the program's (a clean build deletes that), and
// the dialogs come back to the folder that Load or Save used last.
TEST_F(MainWindowTest, SampleFilesGoToAPerUserFolderAndTheLastFolderIsRemembered) {
  const QByteArray oldHome = qgetenv("HOME");
  const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
  const QString home = InFolder("home");
  ASSERT_TRUE(QDir().mkpath(home));
  qputenv("HOME", home.toLocal8Bit());
  qunsetenv("XDG_CONFIG_HOME");
  const QString perUser = home + "/Documents/ahrscope";

  MainWindowOptions options;
  options.withOpenGL = false;
  options.headModelSearchPath = {AHRSCOPE_SOURCE_DIR "/assets"};
  MainWindow fresh(channel, &dialogs, options);
  const std::vector<MagSample> samples = EllipsoidSamples(20);
  fresh.session().LoadSamples(samples);

  // The first Load opens inside the capture folder, made for it (the dialog would open a
  // missing folder's parent and type its name in as a file name).
  fresh.onLoadClicked();
  EXPECT_EQ(dialogs.openDialogStarts.value(0), perUser);
  EXPECT_TRUE(QFileInfo(perUser).isDir());

  // The first save makes the folder and proposes the first free name in it.
  dialogs.saveNames = {perUser + "/MagRow000.float"};
  EXPECT_TRUE(fresh.SaveSampleFile());
  EXPECT_EQ(dialogs.proposedSaveNames.value(0), perUser + "/MagRow000.float");
  EXPECT_TRUE(QFileInfo::exists(perUser + "/MagRow000.float"));

  const QString elsewhere = InFolder("elsewhere");
  const QString third = InFolder("third");
  ASSERT_TRUE(QDir().mkpath(elsewhere) && QDir().mkpath(third));
  WriteFile(third + "/loaded.float", FewSamplesFile(20));
  struct Step {
    const char* action;
    QString chosen;
    QString nextSaveProposal;
    QString nextLoadStart;
  };
  const Step steps[] = {
      {"save elsewhere", elsewhere + "/mine.float", elsewhere + "/MagRow000.float", elsewhere},
      {"load from a third folder", third + "/loaded.float", third + "/MagRow000.float",
       third + "/loaded.float"},
      {"save in the per-user folder again", perUser + "/again.float", perUser + "/MagRow001.float",
       perUser},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    dialogs = RecordingDialogs();
    if (step.chosen.endsWith("loaded.float")) {
      dialogs.openNames = {step.chosen};
      fresh.onLoadClicked();
    } else {
      dialogs.saveNames = {step.chosen};
      EXPECT_TRUE(fresh.SaveSampleFile());
    }
    fresh.SaveSampleFile();  // cancelled: only the proposal is looked at
    fresh.onLoadClicked();   // cancelled likewise
    EXPECT_EQ(dialogs.proposedSaveNames.back(), step.nextSaveProposal);
    EXPECT_EQ(dialogs.openDialogStarts.back(), step.nextLoadStart);
  }

  qputenv("HOME", oldHome);
  if (!oldConfig.isEmpty()) qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(MainWindowTest, SaveRefusesAWriteProtectedFileAndWritesThroughLinks) {
  Calibrate(EllipsoidSamples(20));
  const QByteArray old("old content");
  const QString locked = InFolder("locked.float");
  WriteFile(locked, old);
  ASSERT_TRUE(QFile::setPermissions(
      locked, QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
  // The folder itself is writable: replacing the file by a rename would work.
  ASSERT_TRUE(QFile::setPermissions(
      folder.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
  dialogs.saveNames = {locked};
  dialogs.answers = {QuestionAnswer::Yes};
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.ready()) << "cannot drop privileges here";
    EXPECT_FALSE(window->SaveSampleFile());
  }
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].kind, MessageKind::Error);
  EXPECT_EQ(dialogs.messages[0].caption, "Save error");
  EXPECT_EQ(dialogs.messages[0].text, "Cannot write " + locked + ": Permission denied");
  EXPECT_EQ(FileBytes(locked), old);

  // A link is written through: the target gets the samples, the link stays a link.
  const QString target = InFolder("target.float");
  const QString link = InFolder("link.float");
  WriteFile(target, old);
  ASSERT_TRUE(QFile::link(target, link));
  dialogs = RecordingDialogs();
  dialogs.saveNames = {link};
  dialogs.answers = {QuestionAnswer::Yes};
  EXPECT_TRUE(window->SaveSampleFile());
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_EQ(FileBytes(target).size(), 20 * kSampleRecordBytes);
}

// Runs a capture of `count` samples as the Start button does, and ends it.
void Capture(MainWindow& window, int count, bool finish = true) {
  window.session().ToggleCapture();
  for (const MagSample& sample : EllipsoidSamples(count)) window.session().AppendSample(sample);
  if (finish) window.session().ToggleCapture();
}

// Samples only a capture produced are offered for saving before a close or a Load drops
// them; loaded or saved samples go without a question.
TEST_F(MainWindowTest, AnUnsavedCaptureIsOfferedForSavingBeforeItIsDropped) {
  window->modeBox->setCurrentIndex(1);
  WriteFile(InFolder("loaded.float"), FewSamplesFile(20));
  const QString question = "Question|Save the 40 samples of this capture?";
  struct Case {
    const char* name;
    bool byClosing;  // else by Load
    SaveAnswer answer;
    bool dropped;  // the window closed, or the open dialog was shown
    bool saved;
  };
  const Case cases[] = {
      {"close, Cancel", true, SaveAnswer::Cancel, false, false},
      {"close, Discard", true, SaveAnswer::Discard, true, false},
      {"close, Save", true, SaveAnswer::Save, true, true},
      {"Load, Cancel", false, SaveAnswer::Cancel, false, false},
      {"Load, Discard", false, SaveAnswer::Discard, true, false},
      {"Load, Save", false, SaveAnswer::Save, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->show();
    Capture(*window, 40);
    ASSERT_EQ(window->session().sampleCount(), 40);
    const QString saved = InFolder("saved.float");
    QFile::remove(saved);
    dialogs = RecordingDialogs();
    dialogs.saveAnswers = {c.answer};
    dialogs.saveNames = {saved};
    dialogs.openNames = {InFolder("loaded.float")};

    if (c.byClosing) {
      EXPECT_EQ(window->close(), c.dropped);
      EXPECT_EQ(window->isVisible(), !c.dropped);
    } else {
      window->onLoadClicked();
      EXPECT_EQ(dialogs.openDialogStarts.size(), c.dropped ? 1 : 0);
      EXPECT_EQ(window->session().sampleCount(), c.dropped ? 20 : 40);
    }
    EXPECT_EQ(dialogs.questions, QStringList{question});
    EXPECT_EQ(FileBytes(saved).size(), c.saved ? 40 * kSampleRecordBytes : 0);

    // Saved or loaded samples are on file: nothing more is asked.
    if (c.saved || !c.byClosing) {
      dialogs = RecordingDialogs();
      if (c.dropped) {
        window->show();
        EXPECT_TRUE(window->close());
      }
      EXPECT_TRUE(dialogs.questions.isEmpty());
    }
  }
}

// Closing during a capture: Save ends the capture and writes what it stored; a save that is
// cancelled keeps the window open.
TEST_F(MainWindowTest, ClosingDuringACaptureSavesWhatItStored) {
  window->modeBox->setCurrentIndex(1);
  Capture(*window, 30, /*finish=*/false);
  ASSERT_TRUE(window->session().capturing());

  dialogs.saveAnswers = {SaveAnswer::Save};
  EXPECT_FALSE(window->close()) << "the save dialog was cancelled";
  EXPECT_TRUE(window->isVisible());

  const QString saved = InFolder("during.float");
  dialogs = RecordingDialogs();
  dialogs.saveAnswers = {SaveAnswer::Save};
  dialogs.saveNames = {saved};
  EXPECT_TRUE(window->close());
  EXPECT_EQ(dialogs.questions, QStringList{"Question|Save the 30 samples of this capture?"});
  EXPECT_FALSE(window->session().capturing());
  EXPECT_EQ(FileBytes(saved).size(), 30 * kSampleRecordBytes);
}

// Save proposes the last folder only while the user may write there; a save that fails
// opens the dialog again and leaves the failed folder unremembered.
TEST_F(MainWindowTest, SaveAvoidsFoldersTheUserMayNotWrite) {
  Calibrate(EllipsoidSamples(20));
  const QString readOnly = InFolder("examples");
  const QString shared = InFolder("share");
  const QString sharedExamples = shared + "/ahrscope/examples";
  ASSERT_TRUE(QDir().mkpath(readOnly) && QDir().mkpath(sharedExamples));
  WriteFile(readOnly + "/example.float", FewSamplesFile(20));
  WriteFile(sharedExamples + "/example.float", FewSamplesFile(20));
  const auto readAndEnter = QFileDevice::ReadOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadOther | QFileDevice::ExeOther;
  ASSERT_TRUE(QFile::setPermissions(readOnly, readAndEnter));
  ASSERT_TRUE(QFile::setPermissions(folder.path(), readAndEnter | QFileDevice::WriteOwner));
  const QString captureFolderName = InFolder("MagRow000.float");

  // An installed example's folder: not proposed even to root.
  const QByteArray oldDataDirs = qgetenv("XDG_DATA_DIRS");
  qputenv("XDG_DATA_DIRS", shared.toLocal8Bit());
  dialogs.openNames = {sharedExamples + "/example.float"};
  window->onLoadClicked();
  window->SaveSampleFile();  // cancelled: only the proposal is looked at
  EXPECT_EQ(dialogs.proposedSaveNames.value(0), captureFolderName);
  qputenv("XDG_DATA_DIRS", oldDataDirs);

  dialogs = RecordingDialogs();
  dialogs.openNames = {readOnly + "/example.float"};
  window->onLoadClicked();
  {
    AsOrdinaryUser user;
    ASSERT_TRUE(user.ready()) << "cannot drop privileges here";
    window->SaveSampleFile();
    EXPECT_EQ(dialogs.proposedSaveNames.value(0), captureFolderName);

    // The user insists on the read-only folder: the error, then the dialog again.
    const QString refused = readOnly + "/mine.float";
    dialogs.saveNames = {refused};
    EXPECT_FALSE(window->SaveSampleFile());
    ASSERT_EQ(dialogs.proposedSaveNames.size(), 3);
    EXPECT_EQ(dialogs.proposedSaveNames[2], refused);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].caption, "Save error");
    EXPECT_FALSE(QFileInfo::exists(refused));

    // Loading from the read-only folder goes on starting there; saving does not.
    dialogs = RecordingDialogs();
    window->SaveSampleFile();
    window->onLoadClicked();
    EXPECT_EQ(dialogs.proposedSaveNames.value(0), captureFolderName);
    EXPECT_EQ(dialogs.openDialogStarts.value(0), readOnly + "/example.float");
  }
}

// Reads the report window as the operator sees it: its memo and its quality label.
struct ReportSeen {
  QStringList memo;
  bool labelShown = false;
  QString label;
  QColor labelColour;
};

ReportSeen OpenReport(MainWindow& window) {
  ReportSeen seen;
  QTimer::singleShot(0, &window, [&] {
    seen.memo = window.reportWindow->Lines();
    seen.labelShown = window.reportWindow->qualityLabel->isVisible();
    seen.label = window.reportWindow->qualityLabel->text();
    seen.labelColour = window.reportWindow->qualityLabel->palette().color(QPalette::WindowText);
    window.reportWindow->okButton->click();
  });
  window.onReportClicked();
  return seen;
}

TEST_F(MainWindowTest, RefinedBoxShowsItsCloudRatioAndReportWhenTheSamplesHaveOne) {
  EXPECT_EQ(window->refinedPanel->geometry(), QRect(7, 600 - 197 - 32, 138, 32));
  EXPECT_EQ(window->refinedBox->text(), "Refined");
  EXPECT_FALSE(window->refinedPanel->isVisible()) << "mode Test";
  window->modeBox->setCurrentIndex(1);
  EXPECT_FALSE(window->refinedPanel->isVisible()) << "no samples";

  WriteFile(InFolder("good.float"), SampleFileBytes(EllipsoidSamples(500)));
  dialogs.openNames = {InFolder("good.float")};
  window->onLoadClicked();
  CalibrationSession& session = window->session();
  ASSERT_TRUE(session.hasRefinedCalibration()) << session.refinedFit().status;

  // Selected by default, with its own cloud in its own colours.
  const Scene& scene = window->scene();
  EXPECT_TRUE(window->refinedPanel->isVisible());
  EXPECT_TRUE(window->refinedBox->isEnabled());
  EXPECT_TRUE(window->refinedBox->isChecked());
  EXPECT_FALSE(window->extendedBox->isChecked());
  EXPECT_TRUE(scene.refinedCloud.visible);
  EXPECT_FALSE(scene.extendedCloud.visible || scene.standardCloud.visible);
  EXPECT_EQ(scene.refinedCloud.cloud.positions().size(), 500u);
  EXPECT_NE(scene.refinedCloud.DrawnColour(kOnSphereColour), kOnSphereColour);
  EXPECT_TRUE(scene.minMaxLine.visible);

  // The result text and the report give the refined calibration's figures.
  const std::string refinedText =
      "500 p\r\nRmax/Rmin: " +
      FormatRatio(session.MeasureRatio(session.store().refinedSamples).ratio,
                  session.decimalSeparator());
  EXPECT_EQ(scene.resultText.text, refinedText);
  ReportSeen report = OpenReport(*window);
  ASSERT_EQ(report.memo.size(), 17);
  EXPECT_EQ(report.memo[0], "Refined Calibration");
  const ExtendedCalibration& refined = session.refinedFit().calibration;
  EXPECT_EQ(report.memo[11].toStdString(), "\t{ " + FormatSourceNumber(refined.center[0]) + ", " +
                                               FormatSourceNumber(refined.center[1]) + ", " +
                                               FormatSourceNumber(refined.center[2]) + " };");

  // The operator switches to Extended and back.
  window->extendedBox->click();
  EXPECT_FALSE(window->refinedBox->isChecked());
  EXPECT_TRUE(scene.extendedCloud.visible);
  EXPECT_FALSE(scene.refinedCloud.visible);
  const float extendedRatio = session.MeasureRatio(session.store().extendedSamples).ratio;
  EXPECT_EQ(scene.resultText.text,
            "500 p\r\nRmax/Rmin: " + FormatRatio(extendedRatio, session.decimalSeparator()));
  EXPECT_EQ(OpenReport(*window).memo.value(0), "Extended Calibration");
  window->refinedBox->click();
  EXPECT_FALSE(window->extendedBox->isChecked());
  EXPECT_TRUE(scene.refinedCloud.visible);
  EXPECT_EQ(scene.resultText.text, refinedText);

  // Samples the fit refuses have no refined calibration: the box cannot be used.
  WriteFile(InFolder("few.float"), FewSamplesFile(5));
  dialogs.openNames = {InFolder("few.float")};
  window->onLoadClicked();
  QCoreApplication::processEvents();
  EXPECT_TRUE(window->refinedPanel->isVisible());
  EXPECT_FALSE(window->refinedBox->isEnabled());
  EXPECT_FALSE(scene.refinedCloud.visible);
  EXPECT_TRUE(scene.refinedCloud.cloud.positions().empty());
}

// The verdict in the view and in the report window, for samples through all directions,
// for half of them, and for samples the fit refuses.
TEST_F(MainWindowTest, VerdictAfterALoadInTheViewTheMapAndTheReport) {
  window->modeBox->setCurrentIndex(1);
  EXPECT_FALSE(window->coverageMap->isVisible()) << "no samples";
  std::vector<MagSample> ring;
  for (int i = 0; i < 300; ++i) {
    const double a = 2.0 * M_PI * i / 300;
    ring.push_back({static_cast<float>(40 + 500 * std::cos(a)),
                    static_cast<float>(-25 + 500 * std::sin(a)), 10.0f});
  }
  struct Case {
    const char* file;
    std::vector<MagSample> samples;
    Verdict verdict;
    const char* headline;
    const char* adviceStart;  // of the advice in the view, after the headline
  };
  const Case cases[] = {
      {"all.float", EllipsoidSamples(500), Verdict::kGood, "Capture: good, coverage 100 %", ""},
      {"upper-half.float", EllipsoidSamples(500, 0.0), Verdict::kPoor,
       "Capture: poor, coverage 50 %", "No samples with the board upside down"},
      {"ring.float", ring, Verdict::kPoor, "Capture: poor, coverage ",
       "The samples lie near one plane"},
  };
  const Scene& scene = window->scene();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    WriteFile(InFolder(c.file), SampleFileBytes(c.samples));
    dialogs = RecordingDialogs();
    dialogs.openNames = {InFolder(c.file)};
    window->onLoadClicked();
    QCoreApplication::processEvents();

    const CaptureQuality quality = window->StoredSamplesQuality();
    ASSERT_EQ(quality.verdict, c.verdict);
    // In the view: the headline, then the advice broken into lines, in the verdict's colour.
    EXPECT_TRUE(scene.verdictText.visible);
    const QString text = QString::fromStdString(scene.verdictText.text);
    QStringList lines = text.split(QStringLiteral("\r\n"));
    EXPECT_TRUE(lines.takeFirst().startsWith(QString::fromLatin1(c.headline)))
        << text.toStdString();
    EXPECT_EQ(lines.join(' ').toStdString(), presentation::AdviceSentence(quality));
    EXPECT_EQ(lines.join(' ').toStdString().rfind(c.adviceStart, 0), 0u);
    if (!lines.isEmpty()) {
      EXPECT_GT(lines.size(), 1) << "a whole sentence on one line";
    }
    const presentation::LabelColour colour = presentation::VerdictColour(c.verdict);
    EXPECT_EQ(scene.verdictText.colour,
              (Rgba{colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, 1.0f}));
    EXPECT_LT(scene.verdictText.y, scene.resultText.y);

    // The map shows the same directions, cell by cell, in its two colours.
    EXPECT_TRUE(window->coverageMap->isVisible());
    EXPECT_EQ(window->coverageMap->coverage().cells, quality.cells.cells);
    const QImage map = window->coverageMap->grab().toImage();
    for (int row = 0; row < presentation::kMapRows; ++row) {
      for (int column = 0; column < presentation::kMapColumns; ++column) {
        const QColor want = presentation::MapCellCovered(quality.cells, row, column)
                                ? CoverageMap::CoveredColour()
                                : CoverageMap::EmptyColour();
        EXPECT_EQ(map.pixelColor(CoverageMap::CellRect(row, column).topLeft()), want)
            << "row " << row << " column " << column;
      }
    }

    // The report window names verdict, coverage and spread above the memo.
    const ReportSeen report = OpenReport(*window);
    EXPECT_TRUE(report.labelShown);
    EXPECT_EQ(report.label.toStdString(),
              presentation::QualityReportText(quality, window->session().decimalSeparator()));
    EXPECT_EQ(report.labelColour, QColor(colour.r, colour.g, colour.b));
  }

  // Mode Test shows none of it.
  window->modeBox->setCurrentIndex(0);
  EXPECT_FALSE(scene.verdictText.visible);
  EXPECT_FALSE(window->coverageMap->isVisible());
}

// A remark on a finished capture goes into the status log, which shows again: no dialog.
TEST_F(MainWindowTest, CaptureNoteJoinsTheStatusLog) {
  window->modeBox->setCurrentIndex(1);
  window->presenter().CaptureNote("2 readings were not a finite number and dropped");
  EXPECT_TRUE(dialogs.messages.empty());
  EXPECT_TRUE(window->scene().statusText.visible);
  // As wrapped to the view's width.
  const QString log = QString::fromStdString(window->scene().statusText.text);
  EXPECT_TRUE(QString(log)
                  .replace("\r\n", " ")
                  .endsWith("2 readings were not a finite number and dropped "))
      << log.toStdString();
  EXPECT_FLOAT_EQ(window->scene().statusText.colour.a, 1.0f);
}

// A log line longer than the view is broken at blanks into lines that end before the
// column of buttons, again when the window's width changes; the log's line breaks stay.
TEST_F(MainWindowTest, LongLogLinesWrapWithinTheView) {
  const std::string note =
      "Cannot open /dev/ttyS0: permission denied (is your account in the group dialout? Add "
      "it with sudo usermod -aG dialout $USER and log in again)";
  window->presenter().CaptureNote(note);
  const HudText& hud = window->scene().statusText;
  QFont font(QString::fromStdString(hud.fontFamily));
  font.setPixelSize(hud.pixelSize);
  font.setBold(hud.bold);
  const QFontMetrics metrics(font);
  for (const int width : {800, 640, 1200}) {
    SCOPED_TRACE(width);
    window->resize(width, 600);
    const float scale = hud.scale > 0.0f ? hud.scale : 1.0f;
    const QStringList lines = QString::fromStdString(hud.text).split("\r\n");
    QStringList words;
    int noteLines = 0;
    for (const QString& line : lines) {
      const float right = hud.x + scale * static_cast<float>(metrics.horizontalAdvance(line));
      EXPECT_LE(right, static_cast<float>(width - 8 - 136)) << line.toStdString();
      if (line.startsWith("Cannot open") || noteLines > 0) {
        if (line.isEmpty()) break;
        ++noteLines;
        words << line.split(' ');
      }
    }
    EXPECT_GE(noteLines, 2);
    EXPECT_EQ(words.join(' ').toStdString(), note);  // nothing lost or doubled
  }

  // A word wider than the room is cut: every piece fits, and together they give the word.
  const std::string path = "/dev/serial/by-id/usb-" + std::string(100, 'x') + "-port0";
  window->presenter().CaptureNote(path);
  window->resize(640, 600);
  QString pieces;
  bool inPath = false;
  for (const QString& line : QString::fromStdString(hud.text).split("\r\n")) {
    const float scale = hud.scale > 0.0f ? hud.scale : 1.0f;
    EXPECT_LE(hud.x + scale * static_cast<float>(metrics.horizontalAdvance(line)), 640 - 8 - 136)
        << line.toStdString();
    inPath = inPath || line.startsWith("/dev/serial");
    if (inPath) pieces += line;
    inPath = inPath && !line.endsWith("-port0");
  }
  EXPECT_EQ(pieces.toStdString(), path);
}

TEST_F(MainWindowTest, ReportWithoutSamplesHasNoVerdict) {
  window->modeBox->setCurrentIndex(1);
  EXPECT_FALSE(OpenReport(*window).labelShown);
}

// Nothing the window writes covers a control or another text: a long status log, the
// verdict rows of a whole-board capture with their advice, the result and the scene's
// labels, beside the option panels, the faces, the map and the buttons; in both modes, at
// the default size, in a framed 800 x 600 window and at 1280 x 1024.
TEST_F(MainWindowTest, TextsCoverNoControlAndNoOtherText) {
  ahrs::testing::SyntheticBoard board;
  board.poses = {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}};  // never upside down
  ASSERT_TRUE(
      WriteFrameFile(InFolder("board.csv").toStdString(), ahrs::testing::MakeBoardFrames(board))
          .ok);
  window->modeBox->setCurrentIndex(1);
  dialogs.openNames = {InFolder("board.csv")};
  window->onLoadClicked();
  ASSERT_TRUE(window->verdictRows->isVisible());
  ASSERT_TRUE(window->faceIndicator->isVisible());
  // Each lamp's hint names the way the board lies, as the advice under the rows does.
  const QPoint lamp = FaceIndicator::LampRect(5).center();
  QHelpEvent help(QEvent::ToolTip, lamp, window->faceIndicator->mapToGlobal(lamp));
  QCoreApplication::sendEvent(window->faceIndicator, &help);
  EXPECT_EQ(QToolTip::text(), "Not held yet: upside down (Z up)");
  EXPECT_EQ(FaceIndicator::HoldsText(1), "1 hold");
  EXPECT_EQ(FaceIndicator::HoldsText(12), "12 holds");
  EXPECT_NE(window->verdictRows->text().indexOf("upside down (Z up)"), -1)
      << window->verdictRows->text().toStdString();
  for (int i = 0; i < 14; ++i) {
    window->presenter().CaptureNote(
        "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0: no answer to the "
        "synchronisation request");
  }
  // A connect's line, whole where the controls leave the log the room.
  window->presenter().CaptureNote("Trying to find AHRS RAZOR... OK");
  // The readout a connected board shows at the top left, over the log's first lines.
  window->scene().readoutText.text = MagnetometerReadout(-552, 110, 34);
  // The default size, a framed window on an 800 x 600 screen, and a 1280 x 1024 screen;
  // both modes, mode Test also turned by Center (labels meet labels there).
  for (const int mode : {1, 0}) {
    window->modeBox->setCurrentIndex(mode);
    if (mode == 0) {
      window->scene().readoutText.text = AttitudeReadout(-51, -31, -14);
      // Mode Test's heading is the board's own: Calibration's verdicts are not over it.
      EXPECT_FALSE(window->verdictRows->isVisible());
      EXPECT_FALSE(window->faceIndicator->isVisible());
    }
    for (const bool centred : {false, true}) {
      if (centred && mode == 1) continue;
      if (centred) window->centerButton->click();
      for (const QSize size : {QSize(800, 600), QSize(792, 566), QSize(1280, 1024)}) {
        window->resize(size);
        QCoreApplication::processEvents();
        SCOPED_TRACE(QStringLiteral("mode %1%2, %3 x %4")
                         .arg(mode)
                         .arg(centred ? ", centred" : "")
                         .arg(size.width())
                         .arg(size.height())
                         .toStdString());
        EXPECT_EQ(testing::Overlaps(*window).join('\n').toStdString(), "");
        if (size.width() >= 800) {
          EXPECT_NE(window->scene().statusText.text.find("Trying to find AHRS RAZOR... OK"),
                    std::string::npos)
              << window->scene().statusText.text;
        }
      }
    }
  }
}

}  // namespace
}  // namespace ahrs::ui
