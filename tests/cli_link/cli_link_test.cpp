// ahrscope-cli capture and watch as a user runs them, against the simulated board.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "sim/board_simulator.h"
#include "workflow/calibration_session.h"
#include "workflow/frame_log.h"
#include "workflow/sample_file.h"

namespace ahrs {
namespace {

struct CliRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

CliRun Finish(QProcess& process, int timeoutMs = 30000) {
  CliRun run;
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    run.err = "timed out";
    return run;
  }
  run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
  run.out = process.readAllStandardOutput().toStdString();
  run.err = process.readAllStandardError().toStdString();
  return run;
}

CliRun RunCli(const QStringList& arguments, int timeoutMs = 30000) {
  QProcess process;
  process.start(QString::fromUtf8(AHRSCOPE_CLI), arguments);
  return Finish(process, timeoutMs);
}

// The CLI with its standard error (and input) on a terminal `columns` wide, standard output
// dropped; interrupted as by Ctrl-C after `interruptAfterMs` when given. Answers what the
// terminal received and the exit status.
CliRun RunCliOnTerminal(const std::vector<std::string>& arguments, unsigned short columns,
                        int interruptAfterMs = -1) {
  CliRun run;
  winsize size{};
  size.ws_row = 24;
  size.ws_col = columns;
  int terminal = -1;
  const pid_t child = ::forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) return run;
  if (child == 0) {
    std::freopen("/dev/null", "w", stdout);
    std::vector<char*> argv{const_cast<char*>(AHRSCOPE_CLI)};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(AHRSCOPE_CLI, argv.data());
    ::_exit(127);
  }
  QElapsedTimer clock;
  clock.start();
  bool interrupted = false;
  char buffer[4096];
  for (;;) {
    if (!interrupted && interruptAfterMs >= 0 && clock.elapsed() >= interruptAfterMs) {
      ::kill(child, SIGINT);
      interrupted = true;
    }
    pollfd wait{terminal, POLLIN, 0};
    if (::poll(&wait, 1, 50) <= 0) continue;
    const ssize_t got = ::read(terminal, buffer, sizeof buffer);
    if (got <= 0) break;  // the program closed its side
    run.err.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(terminal);
  int status = 0;
  ::waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::vector<MagSample> ReadSamples(const std::string& path) {
  std::vector<MagSample> samples;
  EXPECT_TRUE(ReadSampleFile(path, samples).succeeded()) << path;
  return samples;
}

bool SameBits(const MagSample& a, const std::array<float, 3>& b) {
  return std::memcmp(&a.x, &b[0], 4) == 0 && std::memcmp(&a.y, &b[1], 4) == 0 &&
         std::memcmp(&a.z, &b[2], 4) == 0;
}

TEST(CliCapture, SavesAContiguousRunOfWhatTheBoardSentAndCalibratesIt) {
  sim::SimulatorOptions options;
  options.frameRateHz = 160;  // the line's limit for raw frames
  // Two seconds of capture then cover some 24 seconds of tumbling: every direction, from
  // wherever in the motion the capture begins.
  options.motionSpeed = 12;
  options.keepSentLog = true;
  sim::BoardSimulator board(options);
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const std::string out = folder.filePath("capture.float").toStdString();

  const CliRun run = RunCli({"capture", "--port", "/nonexistent/ahrscope-absent", "--port",
                             QString::fromStdString(device), "--samples", "320", "--out",
                             QString::fromStdString(out)});
  board.Stop();

  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("Connecting to " + device +
                         "... OK\nTrying to find AHRS RAZOR... OK\n"
                         "Synchronizing... OK\n"),
            std::string::npos)
      << run.err;
  // "320 samples saved to FILE; Rmax/Rmin input 1.234, standard 1.234, extended 1.012": the
  // board's ellipsoid is tilted, so only the extended correction brings it near a sphere.
  float input = 0, standard = 0, extended = 0;
  const std::string expectedStart = "320 samples saved to " + out + "; Rmax/Rmin input ";
  ASSERT_TRUE(run.out.starts_with(expectedStart)) << run.out;
  ASSERT_EQ(std::sscanf(run.out.c_str() + expectedStart.size(), "%f, standard %f, extended %f",
                        &input, &standard, &extended),
            3)
      << run.out;
  EXPECT_GT(input, 1.2f);
  EXPECT_LT(extended, 1.05f);
  EXPECT_LT(extended, standard);

  const std::vector<MagSample> saved = ReadSamples(out);
  ASSERT_EQ(saved.size(), 320u);
  const auto sent = board.SentMagnetometer();
  // The capture is a run of consecutive frames, bit for bit, somewhere in what was sent.
  bool found = false;
  for (std::size_t start = 0; !found && start + saved.size() <= sent.size(); ++start) {
    found = true;
    for (std::size_t i = 0; found && i < saved.size(); ++i) {
      found = SameBits(saved[i], sent[start + i]);
    }
  }
  EXPECT_TRUE(found);
}

TEST(CliCapture, ARefusedFitPrintsNoCorrectedRatiosAndFails) {
  // A board that does not turn, without noise: every sample is the same reading, as from a
  // magnetometer that is not connected.
  sim::SimulatorOptions options;
  options.frameRateHz = 160;
  options.motionSpeed = 1e-9;
  options.magnetometer.noiseSigma = 0;
  sim::BoardSimulator board(options);
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const std::string out = folder.filePath("still.float").toStdString();

  const CliRun run = RunCli({"capture", "--port", QString::fromStdString(device), "--samples", "50",
                             "--out", QString::fromStdString(out)});
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_TRUE(run.err.ends_with(std::string("ahrscope-cli capture: ") +
                                kMagnetometerNeverChangesMessage + "\n"))
      << run.err;
  EXPECT_TRUE(run.out.starts_with("50 samples saved to " + out +
                                  "; Rmax/Rmin input 1.000, "
                                  "standard n/a, extended n/a (fit refused)\n"))
      << run.out;
  // The samples are kept for another try.
  EXPECT_EQ(ReadSamples(out).size(), 50u);
}

TEST(CliCapture, FailsWithTheReason) {
  QTemporaryDir folder;
  const QString out = folder.filePath("none.float");
  struct Case {
    QStringList arguments;
    int exitCode;
    const char* message;
  };
  const Case cases[] = {
      {{"capture", "--port", "/nonexistent/ahrscope-absent", "--samples", "10", "--out", out},
       1,
       "ahrscope-cli capture: no board found\n"},
      {{"capture", "--port", "/nonexistent/ahrscope-absent", "--samples", "10001", "--out", out},
       2,
       "--samples must be a whole number from 1 to 10000"},
      {{"capture", "--samples", "10"},
       2,
       "--samples N or --seconds S, and --out FILE, are required"},
      {{"watch", "--seconds", "-1"}, 2, "--seconds must be a number of seconds above 0"},
      // A port named as the system lists it, without its folder, gets a hint.
      {{"watch", "--port", "ttyAhrscopeAbsent", "--seconds", "1"},
       1,
       "ahrscope-cli watch: no board found; ttyAhrscopeAbsent is no device path: did you mean "
       "/dev/ttyAhrscopeAbsent?\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_FALSE(QFile::exists(out));
  }
}

// "--opt=value" and "--opt value" reach the command alike: a device given either way is tried
// (and is absent here), a simulator given its rate either way starts.
TEST(CliLinkOptions, TakeValuesAfterAnEqualsSignOrAsTheNextArgument) {
  QTemporaryDir folder;
  const QString out = folder.filePath("none.float");
  const QString absent = "/nonexistent/ahrscope-absent";
  const struct {
    QStringList arguments;
    int exitCode;
    std::string lastLine;
  } cases[] = {
      {{"watch", "--port=" + absent, "--seconds=1"}, 1, "ahrscope-cli watch: no board found"},
      {{"watch", "--seconds", "1", "--port", absent}, 1, "ahrscope-cli watch: no board found"},
      {{"capture", "--port=" + absent, "--samples=10", "--out=" + out},
       1,
       "ahrscope-cli capture: no board found"},
      {{"simulate", "--rate=20", "--seconds=0.2"}, 0, "0 frames sent, 0 synchronisation answers"},
      {{"simulate", "--rate", "20", "--seconds", "0.2"},
       0,
       "0 frames sent, 0 synchronisation answers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(run.err.ends_with("\n" + c.lastLine + "\n")) << run.err;
    if (c.arguments[0] == "simulate") {
      EXPECT_TRUE(run.out.starts_with("/dev/")) << run.out;
    }
  }
  EXPECT_FALSE(QFile::exists(out));
}

TEST(CliLinkOptions, MistakesExitTwoWithOneLine) {
  const struct {
    QStringList arguments;
    std::string message;
  } cases[] = {
      {{"watch", "--port"}, "ahrscope-cli watch: --port needs a value"},
      {{"watch", "--port="}, "ahrscope-cli watch: --port needs a value"},
      {{"watch", "/dev/ttyUSB0"}, "ahrscope-cli watch: unexpected argument '/dev/ttyUSB0'"},
      {{"watch", "--samples=3"}, "ahrscope-cli watch: unknown option '--samples'"},
      {{"capture", "--samples", "10", "--out"}, "ahrscope-cli capture: --out needs a value"},
      {{"capture", "--samples=ten", "--out=x.float"},
       "ahrscope-cli capture: --samples must be a whole number from 1 to 10000"},
      {{"simulate", "--no-sync=1"}, "ahrscope-cli simulate: --no-sync takes no value"},
      {{"simulate", "--link="}, "ahrscope-cli simulate: --link needs a value"},
      {{"simulate", "-q"}, "ahrscope-cli simulate: unknown option '-q'"},
      {{"simulate", "--hand-tremor=-1"},
       "ahrscope-cli simulate: --hand-tremor must be DEG/S or DEG/S,G, not negative"},
      {{"simulate", "--hand-tremor=1,x"},
       "ahrscope-cli simulate: --hand-tremor must be DEG/S or DEG/S,G, not negative"},
      {{"simulate", "--gyro-gsens=20"},
       "ahrscope-cli simulate: --gyro-gsens must be deg/s per g from -10 to 10"},
      {{"simulate", "--gyro-warmup=0.5,0"},
       "ahrscope-cli simulate: --gyro-warmup's time constant must be above 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const CliRun run = RunCli(c.arguments);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with(c.message + " (")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

TEST(CliCapture, LostBoardEndsTheCaptureWithExitOne) {
  sim::BoardSimulator board;
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const QString out = folder.filePath("lost.float");

  QProcess process;
  process.start(
      QString::fromUtf8(AHRSCOPE_CLI),
      {"capture", "--port", QString::fromStdString(device), "--samples", "10000", "--out", out});
  // The board falls silent once the synchronisation answer and enough frames behind it to
  // complete the synchronisation are on the line, however long the program took to start.
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  const auto synchronised = [&board] {
    const sim::SimulatorStats stats = board.Stats();
    return stats.syncAnswers >= 1 && stats.framesSinceSync >= 10;
  };
  while (!synchronised() && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ASSERT_TRUE(synchronised()) << Finish(process).err;
  board.SetSilent(true);
  const CliRun run = Finish(process);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("Disconnected\nAHRS is lost\n"), std::string::npos) << run.err;
  // What was captured before the board went silent is saved, and the last line says so.
  const std::vector<MagSample> saved = ReadSamples(out.toStdString());
  ASSERT_FALSE(saved.empty()) << run.err;
  EXPECT_TRUE(run.err.ends_with("ahrscope-cli capture: AHRS is lost; the " +
                                std::to_string(saved.size()) + " samples captured were saved to " +
                                out.toStdString() + "\n"))
      << run.err;
}

// A stream that slips by whole floats puts the accelerometer where the magnetometer was,
// with every value in range; junk bytes shift it anyhow. Either way the alignment check
// finds it: what came since the last confirmed boundary is dropped, the stream realigned,
// and the capture goes on, holding only readings the board sent as magnetometer readings.
TEST(CliCapture, ASlippedStreamLosesItsUnconfirmedFramesNotTheCapture) {
  struct Case {
    const char* name;
    int slipDrop;
    int junk;
  } cases[] = {{"12 bytes lost", 12, 0}, {"17 junk bytes", 0, 17}};
  for (const Case& c : cases) {
    sim::SimulatorOptions options;
    options.frameRateHz = 160;
    options.motionSpeed = 12;
    options.keepSentLog = true;
    options.slipDropBytes = c.slipDrop;
    options.junkBytes = c.junk;
    (c.slipDrop ? options.slipAfterSeconds : options.junkAfterSeconds) = 4.0;
    sim::BoardSimulator board(options);
    const std::string device = board.Start();
    ASSERT_FALSE(device.empty()) << board.LastError();
    QTemporaryDir folder;
    const std::string out = folder.filePath("slipped.float").toStdString();
    const CliRun run = RunCli({"capture", "--port", QString::fromStdString(device), "--samples",
                               "1200", "--out", QString::fromStdString(out)});
    board.Stop();

    EXPECT_NE(run.err.find("Stream out of step: "), std::string::npos) << c.name << run.err;
    EXPECT_EQ(run.err.find("Measurement FAILED"), std::string::npos) << c.name << run.err;
    const std::vector<MagSample> saved = ReadSamples(out);
    ASSERT_EQ(saved.size(), 1200u) << c.name << run.err;
    const auto sent = board.SentMagnetometer();
    int foreign = 0;
    for (const MagSample& m : saved) {
      bool known = false;
      for (const auto& s : sent) known = known || SameBits(m, s);
      foreign += !known;
    }
    EXPECT_EQ(foreign, 0) << c.name;
  }
}

TEST(CliCapture, ForSecondsIntoACsvKeepsEveryFrameOfAllThreeSensors) {
  sim::SimulatorOptions options;
  options.keepSentLog = true;
  sim::BoardSimulator board(options);
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const std::string out = folder.filePath("frames.csv").toStdString();
  const CliRun run = RunCli({"capture", "--port", QString::fromStdString(device), "--seconds", "2",
                             "--out", QString::fromStdString(out)});
  board.Stop();
  FrameLog frames;
  const FrameFileResult read = ReadFrameFile(out, frames);
  ASSERT_TRUE(read.ok) << read.error << run.err;
  // About two seconds at 50 frames a second, times from the first frame, and the
  // accelerometer of a board near rest reads about one g.
  EXPECT_GT(frames.size(), 60u);
  EXPECT_LT(frames.size(), 120u);
  EXPECT_EQ(frames.front().t, 0.0);
  EXPECT_GT(frames.back().t, 1.0);
  const auto& a = frames.front().accel;
  EXPECT_NEAR(std::hypot(a[0], a[1], a[2]), 256.0, 60.0);
  EXPECT_NE(run.out.find(" samples saved to " + out), std::string::npos) << run.out << run.err;
}

// Endings in capitals choose the same as in small letters; a .float, asked by name, says
// that it leaves two sensors out.
TEST(CliCapture, TheEndingChoosesWhatIsKeptInAnyCase) {
  sim::BoardSimulator board;
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const std::string frames = folder.filePath("UP.CSV").toStdString();
  const std::string samples = folder.filePath("m.FLOAT").toStdString();
  const CliRun csv = RunCli({"capture", "--port", QString::fromStdString(device), "--seconds", "1",
                             "--out", QString::fromStdString(frames)});
  const CliRun flt = RunCli({"capture", "--port", QString::fromStdString(device), "--seconds", "1",
                             "--out", QString::fromStdString(samples)});
  board.Stop();
  FrameLog log;
  EXPECT_TRUE(ReadFrameFile(frames, log).ok) << csv.err;
  EXPECT_EQ(csv.err.find("left out"), std::string::npos) << csv.err;
  EXPECT_FALSE(ReadSamples(samples).empty());
  EXPECT_NE(flt.err.find("ahrscope-cli capture: note: " + samples +
                         " holds the magnetometer samples only: the accelerometer and gyroscope "
                         "are left out (a .csv keeps every frame)\n"),
            std::string::npos)
      << flt.err;
}

TEST(CliWatch, APortThatTakesNoDataIsNamedAndHoldsNothingUp) {
  sim::BoardSimulator board;
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  board.SetWritesBlocked(true);  // the board talks; nothing written reaches it

  // Each command byte used to wait a second: the search alone took some ten seconds.
  const auto start = std::chrono::steady_clock::now();
  const CliRun run = RunCli({"watch", "--port", QString::fromStdString(device), "--seconds", "1"});
  const auto took = std::chrono::steady_clock::now() - start;
  board.Stop();
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // Each line of the search once: the log under "Disconnected" repeats them for the window.
  const std::string found = "Trying to find AHRS RAZOR... OK";
  ASSERT_NE(run.err.find(found), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find(found, run.err.find(found) + 1), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Disconnected"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("Synchronizing... failed: the port accepts no data"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("ahrscope-cli watch: the board on " + device +
                         " answered but could not be synchronised: the port accepts no data"),
            std::string::npos)
      << run.err;
  EXPECT_LT(took, std::chrono::seconds(4));
}

TEST(CliWatch, PrintsTheAttitudeReadout) {
  sim::BoardSimulator board;
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();

  const CliRun run = RunCli({"watch", "--port", QString::fromStdString(device), "--seconds", "1"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  ASSERT_TRUE(run.out.starts_with("Y:")) << run.out;
  // One line per change: "Y: 123  P: -12  R:   5".
  const std::string first = run.out.substr(0, run.out.find('\n'));
  EXPECT_NE(first.find("  P:"), std::string::npos) << first;
  EXPECT_NE(first.find("  R:"), std::string::npos) << first;
  const auto lines = std::count(run.out.begin(), run.out.end(), '\n');
  EXPECT_GE(lines, 2);
  EXPECT_LE(lines, 21);  // at most 20 readouts a second
}

// A capture into a file that cannot be written fails before the board is touched, with the
// reason; a device such as /dev/null is no place for a capture either.
TEST(CliCapture, AnOutputThatCannotBeWrittenFailsAtOnce) {
  sim::BoardSimulator board;
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const std::string missing = folder.filePath("absent/c.csv").toStdString();
  const std::string self = folder.path().toStdString();
  struct Case {
    std::string out;
    std::string said;
  } cases[] = {
      {missing, "cannot write " + missing + ": the folder " +
                    folder.filePath("absent").toStdString() + " does not exist"},
      {"/dev/null", "/dev/null is not a regular file"},
      {self, self + " is a folder; name a file in it"},
      // Any other ending would have saved the magnetometer alone.
      {folder.filePath("x.txt").toStdString(),
       folder.filePath("x.txt").toStdString() +
           ": the name must end in .csv (every frame of all three sensors) or .float (the "
           "magnetometer samples only)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.out);
    const auto start = std::chrono::steady_clock::now();
    const CliRun run = RunCli({"capture", "--port", QString::fromStdString(device), "--seconds",
                               "60", "--out", QString::fromStdString(c.out)});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_EQ(run.err, "ahrscope-cli capture: " + c.said + "\n");
  }
  EXPECT_EQ(board.Stats().hostOpens, 0u);
  board.Stop();
  EXPECT_EQ(QDir(folder.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

// The capture tells how far it is while it runs (redirected: a line every few seconds, with
// the guide's prompt and what is missing) and ends with the verdicts of all three sensors.
TEST(CliCapture, ShowsProgressWhileItRunsAndEndsWithThreeVerdicts) {
  sim::SimulatorOptions options;
  options.frameRateHz = 100;
  options.motion = sim::MotionKind::kHeldPoses;
  sim::BoardSimulator board(options);
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const QString out = folder.filePath("c.csv");
  const CliRun run = RunCli(
      {"capture", "--port", QString::fromStdString(device), "--seconds", "11", "--out", out});
  board.Stop();
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // "5 s, 480 samples, 1 hold, 1 of 6 faces, coverage 12 %, still missing: X up. Turn it, ..."
  const std::regex progress(
      R"(\n(5|10) s, [0-9]+ samples, [0-9]+ holds?, [0-6] of 6 faces, coverage [0-9]+ %[^\n]*\. [A-Z][^\n]+)");
  const auto lines = std::distance(std::sregex_iterator(run.err.begin(), run.err.end(), progress),
                                   std::sregex_iterator());
  EXPECT_EQ(lines, 2) << run.err;
  EXPECT_NE(run.err.find(" %, still missing: "), std::string::npos) << run.err;
  for (const char* verdict : {"\nmagnetometer:  ", "\naccelerometer: ", "\ngyroscope:     "}) {
    EXPECT_NE(run.out.find(verdict), std::string::npos) << verdict << " in\n" << run.out;
  }
}

// On an 80-column terminal the progress is rewritten in place on rows that fit, and the
// guide's prompt is never cut.
TEST(CliCapture, ProgressFitsTheTerminalAndKeepsThePromptWhole) {
  sim::SimulatorOptions options;
  options.frameRateHz = 100;
  options.motion = sim::MotionKind::kHeldPoses;
  sim::BoardSimulator board(options);
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const CliRun run = RunCliOnTerminal({"capture", "--port", device, "--seconds", "7", "--out",
                                       folder.filePath("c.csv").toStdString()},
                                      80);
  board.Stop();
  // The rows as drawn: broken at line ends, carriage returns and escape sequences.
  const std::regex breaks(R"(\r|\n|\x1b\[[0-9]*[A-Za-z])");
  std::vector<std::string> rows;
  std::copy(std::sregex_token_iterator(run.err.begin(), run.err.end(), breaks, -1),
            std::sregex_token_iterator(), std::back_inserter(rows));
  bool promptWhole = false;
  for (const std::string& row : rows) {
    if (row.starts_with("ahrscope-cli capture: note:")) continue;  // a note may wrap
    EXPECT_LT(row.size(), 80u) << row;
    promptWhole = promptWhole || row == "Hold the board still..." ||
                  row == "Turn it, then set it down another way and hold it for 2 s";
  }
  EXPECT_TRUE(promptWhole) << run.err;
  EXPECT_NE(run.err.find("still missing:"), std::string::npos) << run.err;
}

// Under a file-size limit (ulimit -f) neither the file asked for nor a copy in the temporary
// folder can be written: both reasons are told, and that the capture is lost.
TEST(CliCapture, WhenNoCopyCanBeKeptBothFailuresAreToldAndTheLoss) {
  sim::BoardSimulator board;
  const std::string device = board.Start();
  ASSERT_FALSE(device.empty()) << board.LastError();
  QTemporaryDir folder;
  const std::string out = folder.filePath("limited.csv").toStdString();
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("TMPDIR", folder.path());
  process.setProcessEnvironment(environment);
  process.setChildProcessModifier([] {
    const rlimit small{1000, 1000};
    ::setrlimit(RLIMIT_FSIZE, &small);
  });
  process.start(QString::fromUtf8(AHRSCOPE_CLI),
                {"capture", "--port", QString::fromStdString(device), "--seconds", "1", "--out",
                 QString::fromStdString(out)});
  ASSERT_TRUE(process.waitForStarted());
  const qint64 pid = process.processId();  // names the copy in the temporary folder
  const CliRun run = Finish(process);
  board.Stop();
  EXPECT_EQ(run.exitCode, 2) << run.err;
  const std::string kept =
      folder.filePath("ahrscope-capture-" + QString::number(pid) + ".csv").toStdString();
  EXPECT_NE(run.err.find("Cannot write " + out +
                         ": File too large; no copy could be kept "
                         "either (Cannot write " +
                         kept + ": File too large): the "),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(" frames captured are lost\n"), std::string::npos) << run.err;
}

}  // namespace
}  // namespace ahrs
