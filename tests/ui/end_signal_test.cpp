// The desktop program ended by a signal (the session logging out, `kill`): it stores its
// settings as a close does.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>

namespace {

TEST(EndSignal, StoresTheSettingsAsACloseDoes) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  for (const int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const QString settings = home.filePath(QStringLiteral("ahrscope/ahrscope.conf"));
    QFile::remove(settings);
    QProcess program;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path());
    if (!environment.contains(QStringLiteral("DISPLAY"))) {
      environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    }
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(AHRSCOPE_APP), {QStringLiteral("--demo")});
    ASSERT_TRUE(program.waitForStarted());
    // The simulator's line comes once the application, and with it the handler, is up.
    QByteArray err;
    const QDeadlineTimer deadline(20000);
    while (!err.contains("simulated board on") && !deadline.hasExpired()) {
      program.waitForReadyRead(200);
      err += program.readAllStandardError();
    }
    ASSERT_TRUE(err.contains("simulated board on")) << err.toStdString();
    ::kill(static_cast<pid_t>(program.processId()), signal);
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    QFile stored(settings);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly)) << settings.toStdString();
    EXPECT_TRUE(stored.readAll().contains("geometry")) << settings.toStdString();
  }
}

}  // namespace
