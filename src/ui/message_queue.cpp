#include "ui/message_queue.h"

namespace ahrs::ui {

MessageQueue::MessageQueue(DialogService& dialogs, QObject* parent)
    : QObject(parent), dialogs_(dialogs) {}

void MessageQueue::ShowNow(MessageKind kind, const QString& caption, const QString& text) {
  const bool nested = boxOpen_;
  boxOpen_ = true;
  dialogs_.ShowMessage(kind, caption, text);
  boxOpen_ = nested;
  // Messages queued while this box was open follow it.
  if (!boxOpen_ && !pending_.empty()) {
    QMetaObject::invokeMethod(this, &MessageQueue::ShowPending, Qt::QueuedConnection);
  }
}

void MessageQueue::Queue(MessageKind kind, const QString& caption, const QString& text) {
  pending_.push_back({kind, caption, text});
  QMetaObject::invokeMethod(this, &MessageQueue::ShowPending, Qt::QueuedConnection);
}

void MessageQueue::ShowPending() {
  if (boxOpen_) return;  // the open box hands over when it closes
  while (!pending_.empty()) {
    const PendingMessage message = pending_.front();
    pending_.pop_front();
    ShowNow(message.kind, message.caption, message.text);
  }
}

}  // namespace ahrs::ui
