#pragma once
// Stands in for the desktop's viewer: QDesktopServices hands it the URLs it would open.

#include <QList>
#include <QObject>
#include <QUrl>

namespace ahrs::ui::testing {

class UrlRecorder : public QObject {
  Q_OBJECT

 public:
  QList<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened << url; }
};

}  // namespace ahrs::ui::testing
