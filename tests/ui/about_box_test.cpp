// The About box's contents and the user guide's lookup and opening. The desktop's viewer
// is replaced by a URL handler of the test, as Qt allows, so no program is started.

#include "ui/about_box.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>

#include "url_recorder.h"

namespace ahrs::ui {
namespace {

using testing::UrlRecorder;

QString InstalledGuide() {
  const QString guide = QStringLiteral("/usr/share/doc/ahrscope/README.md");
  return QFileInfo(guide).isFile() ? guide : QString();
}

// An installation under a temporary prefix: bin/ and, when asked, the guide.
struct Prefix {
  explicit Prefix(bool withGuide) {
    QDir(folder.path()).mkpath("bin");
    if (withGuide) {
      QDir(folder.path()).mkpath("share/doc/ahrscope");
      QFile file(guide());
      file.open(QIODevice::WriteOnly);
      file.write("# ahrscope\n");
    }
  }
  QString bin() const { return folder.filePath("bin"); }
  QString guide() const { return folder.filePath("share/doc/ahrscope/README.md"); }
  QTemporaryDir folder;
};

TEST(AboutBoxTest, SaysVersionLicenceAndWhereThingsAre) {
  const QString text = AboutText("1.2.3", "/home/ann/Documents/ahrscope & <co>",
                                 "/home/ann/.config/ahrscope/ahrscope.conf");
  EXPECT_TRUE(text.contains("ahrscope 1.2.3"));
  EXPECT_TRUE(text.contains("Licence: MIT"));
  EXPECT_TRUE(text.contains("/home/ann/Documents/ahrscope &amp; &lt;co&gt;"));
  EXPECT_TRUE(text.contains("/home/ann/.config/ahrscope/ahrscope.conf"));
  EXPECT_FALSE(AboutText("1.2.3", "/tmp", "").contains("Settings"));
  // Without HOME the documents folder comes as "//Documents".
  EXPECT_TRUE(
      AboutText("1.2.3", "//Documents/ahrscope", "").contains("<code>/Documents/ahrscope<"));
}

TEST(AboutBoxTest, OpensOverTheWindowWithoutWaitingAndGoesWhenClosed) {
  QWidget window;
  window.show();
  QPointer<QMessageBox> box = OpenAboutBox(&window, AboutText("1.2.3", "/tmp", ""));
  ASSERT_TRUE(box);
  EXPECT_TRUE(box->isVisible());
  EXPECT_EQ(box->windowTitle(), "About ahrscope");
  EXPECT_TRUE(box->text().contains("Licence: MIT"));
  EXPECT_EQ(box->parentWidget(), &window);
  box->accept();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(box.isNull());
}

TEST(AboutBoxTest, FindsTheGuideInTheInstallationBesideTheProgram) {
  const Prefix installed(true);
  EXPECT_EQ(FindUserGuide(installed.bin()), installed.guide());
  const Prefix bare(false);
  EXPECT_EQ(FindUserGuide(bare.bin()), InstalledGuide());
}

TEST(AboutBoxTest, OpensTheGuideWithTheDesktopsViewerOrSaysWhyNot) {
  UrlRecorder viewer;
  QDesktopServices::setUrlHandler("file", &viewer, "Open");

  const Prefix installed(true);
  EXPECT_EQ(OpenUserGuide(installed.bin()), "");
  ASSERT_EQ(viewer.opened.size(), 1);
  EXPECT_EQ(viewer.opened.front(), QUrl::fromLocalFile(installed.guide()));

  const Prefix bare(false);
  if (InstalledGuide().isEmpty()) {
    const QString message = OpenUserGuide(bare.bin());
    EXPECT_TRUE(message.contains("user guide was not found")) << message.toStdString();
    EXPECT_TRUE(message.contains("/usr/share/doc/ahrscope/README.md"));
    EXPECT_EQ(viewer.opened.size(), 1);
  }
  QDesktopServices::unsetUrlHandler("file");
}

}  // namespace
}  // namespace ahrs::ui
