#pragma once
// Message boxes one at a time and in order. A message of the operator's own action is shown
// at once; a queued one waits for the event loop and for any open box, so that no modal box
// ever runs its event loop inside the caller (the acquisition tick may be the caller, and the
// watchdog would take a box's wait for a lost board).

#include <QObject>
#include <QString>
#include <deque>

#include "ui/dialog_service.h"

namespace ahrs::ui {

class MessageQueue : public QObject {
  Q_OBJECT

 public:
  MessageQueue(DialogService& dialogs, QObject* parent = nullptr);

  void ShowNow(MessageKind kind, const QString& caption, const QString& text);
  void Queue(MessageKind kind, const QString& caption, const QString& text);

 private:
  struct PendingMessage {
    MessageKind kind;
    QString caption;
    QString text;
  };
  void ShowPending();

  DialogService& dialogs_;
  std::deque<PendingMessage> pending_;
  bool boxOpen_ = false;
};

}  // namespace ahrs::ui
