// ahrscope: the desktop program. Finds the board on a serial port, shows its attitude on a
// 3D head (mode Test) or captures and fits magnetometer calibrations (mode Calibration).

#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <QSocketNotifier>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "scene/scene_view.h"
#include "serial/qt_serial_channel.h"
#include "sim/board_simulator.h"
#include "ui/app_settings.h"
#include "ui/main_window.h"
#include "ui/style.h"
#include "ui/translation.h"
#include "workflow/sample_file.h"

namespace {

constexpr const char* kUsage =
    "Usage: ahrscope [--port DEVICE]... [--demo]\n"
    "\n"
    "Desktop tool for an AHRS sensor board on a serial port.\n"
    "\n"
    "  --port DEVICE  try only this device when Connect is pressed (repeatable; e.g.\n"
    "                 /dev/ttyUSB0 or /dev/serial/by-id/...). Without it every serial\n"
    "                 port the system lists is tried.\n"
    "  --demo         start the built-in board simulator and connect to it only; it is\n"
    "                 set down on each face in turn, for the guided whole-board capture\n"
    "  --help         show this text\n"
    "  --version      show the version\n";

struct CommandLine {
  std::vector<std::string> ports;
  bool demo = false;
};

// Returns the exit status to end with, or -1 to run. Parses before the application exists,
// so that --help and --version work without a display.
int ParseCommandLine(int argc, char** argv, CommandLine& line) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  QCommandLineParser parser;
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  const QCommandLineOption version(QStringLiteral("version"));
  const QCommandLineOption port(QStringLiteral("port"), QString(), QStringLiteral("DEVICE"));
  const QCommandLineOption demo(QStringLiteral("demo"));
  parser.addOptions({help, version, port, demo});
  const bool parsed = parser.parse(args);
  // Help and the version are answered even when the rest of the line is wrong.
  if (parser.isSet(help)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (parser.isSet(version)) {
    std::printf("ahrscope %s\n", AHRSCOPE_VERSION);
    return 0;
  }
  constexpr const char* kPortNeedsDevice =
      "ahrscope: --port needs a device, e.g. --port /dev/ttyUSB0\n";
  if (!parsed) {
    const QStringList unknown = parser.unknownOptionNames();
    if (!unknown.isEmpty()) {
      // The parser splits "-xy" into letters; longer names come from "--name".
      const QString name = (unknown.first().size() == 1 ? "-" : "--") + unknown.first();
      std::fprintf(stderr, "ahrscope: unknown option '%s'\n\n%s", qPrintable(name), kUsage);
    } else if (args.last() == QLatin1String("--port")) {
      std::fputs(kPortNeedsDevice, stderr);
    } else {
      // The one flag that can be given a value here: --help= and --version= are answered.
      std::fputs("ahrscope: --demo takes no value\n", stderr);
    }
    return 2;
  }
  if (!parser.positionalArguments().isEmpty()) {
    std::fprintf(stderr, "ahrscope: unexpected argument '%s'\n\n%s",
                 qPrintable(parser.positionalArguments().first()), kUsage);
    return 2;
  }
  for (const QString& device : parser.values(port)) {
    if (device.isEmpty()) {
      std::fputs(kPortNeedsDevice, stderr);
      return 2;
    }
    line.ports.push_back(device.toStdString());
  }
  line.demo = parser.isSet(demo);
  if (line.demo && !line.ports.empty()) {
    std::fputs("ahrscope: --demo and --port cannot be used together\n", stderr);
    return 2;
  }
  return -1;
}

// A signal that ends the program (the session logging out, `kill`, Ctrl-C in the terminal)
// is turned into a byte on a socket, so that the window ends in the event loop as a close
// does, its settings stored, instead of dying where the signal found it.
int endSignalSockets[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  // Nothing else is safe in a signal handler; a full socket already holds a byte.
  [[maybe_unused]] const ssize_t written = ::write(endSignalSockets[0], &byte, 1);
}

bool CatchEndSignals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, endSignalSockets) != 0) return false;
  struct sigaction action = {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(signal, &action, nullptr);
  return true;
}

bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  CommandLine line;
  if (const int status = ParseCommandLine(argc, argv, line); status >= 0) return status;
  if (!HasDisplay()) {
    std::fputs(
        "ahrscope: no display to open the window on (DISPLAY is not set); start it in a "
        "desktop session, or use ahrscope-cli\n",
        stderr);
    return 1;
  }
  ahrs::IgnoreFileSizeLimitSignal();  // a save past `ulimit -f` fails with a message instead

  QApplication app(argc, argv);
  const bool endSignalsCaught = CatchEndSignals();
  QApplication::setApplicationName(QStringLiteral("ahrscope"));
  QApplication::setApplicationVersion(QStringLiteral(AHRSCOPE_VERSION));
  // The desktop entry's id: the desktop finds the menu entry's name and icon by it.
  QGuiApplication::setDesktopFileName(QStringLiteral("io.github.ahrscope.ahrscope"));
  QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("ahrscope")));

  std::unique_ptr<ahrs::sim::BoardSimulator> simulator;
  if (line.demo) {
    simulator = std::make_unique<ahrs::sim::BoardSimulator>(ahrs::sim::DemoBoardOptions());
    const std::string device = simulator->Start();
    if (device.empty()) {
      std::fprintf(stderr, "ahrscope: cannot start the board simulator: %s\n",
                   simulator->LastError().c_str());
      return 1;
    }
    line.ports = {device};
    std::fprintf(stderr, "ahrscope: simulated board on %s\n", device.c_str());
  }

  // Hints in the user's language where a translation exists, else English.
  ahrs::ui::InstallTranslation(QLocale());
  ahrs::ui::InstallFontSubstitutions();
  ahrs::ui::InstallHintFont();

  ahrs::ui::AppSettings settings;
  ahrs::ui::MainWindowOptions options;
  options.settings = &settings;
  // The simulator's pseudo-terminal is gone with the program: not worth remembering.
  options.rememberPort = !line.demo;
  if (line.demo) options.simulatedDevice = line.ports.front();
  QString reason;
  options.withOpenGL = ahrs::SceneView::CanCreateOpenGLContext(&reason);
  if (!options.withOpenGL) {
    options.noOpenGLReason = reason.isEmpty() ? QStringLiteral("no OpenGL context") : reason;
    std::fprintf(stderr,
                 "ahrscope: no OpenGL context could be created (%s); running without the 3D "
                 "view\n",
                 qPrintable(options.noOpenGLReason));
  }

  std::unique_ptr<ahrs::QtSerialChannel> channel =
      line.ports.empty() ? std::make_unique<ahrs::QtSerialChannel>()
                         : std::make_unique<ahrs::QtSerialChannel>(line.ports);

  ahrs::ui::MainWindow window(*channel, nullptr, options);
  window.show();
  std::unique_ptr<QSocketNotifier> endSignal;
  if (endSignalsCaught) {
    endSignal = std::make_unique<QSocketNotifier>(endSignalSockets[1], QSocketNotifier::Read);
    QObject::connect(endSignal.get(), &QSocketNotifier::activated, &app, [&window] {
      char byte = 0;
      [[maybe_unused]] const ssize_t read = ::read(endSignalSockets[1], &byte, 1);
      // No question can be answered now: the settings are stored and the window goes.
      // exit(), not quit(): quit() closes the windows first, and a close asks about an
      // unsaved capture with nobody there to answer.
      window.StoreSettings();
      QCoreApplication::exit(0);
    });
  }
  const int status = app.exec();
  if (simulator) simulator->Stop();
  return status;
}
