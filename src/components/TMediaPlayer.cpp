#include "components/TMediaPlayer.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>

#include "components/Exceptions.h"
#include "components/TApplication.h"
#include "desktop/FileNames.h"

namespace {

// The answer to a request that the player's own call ended (Stop, Rew, Close, Open).
class AnswerEvent : public QEvent {
 public:
  static QEvent::Type type() {
    static const auto id = static_cast<QEvent::Type>(QEvent::registerEventType());
    return id;
  }
  explicit AnswerEvent(TMPNotifyValue why) : QEvent(type()), reason(why) {}
  const TMPNotifyValue reason;
};

QString deviceText(const char* reason) {
  return QStringLiteral("Cannot play: the sound output device could not be opened (%1)").arg(QString::fromUtf8(reason));
}

QString readFailureText(const QString& path) {
  return QStringLiteral("Playing stopped: \"%1\" could not be read on (it was cut short, changed or removed while "
                        "it played)")
      .arg(shownFileName(path));
}

QString stalledText(const QString& path) {
  return QStringLiteral("Playing stopped: \"%1\" could not be read on (its disk or file server stopped answering)")
      .arg(shownFileName(path));
}

// The engine's texts hold the path's own bytes.
QString engineText(const std::string& text) { return shownFileName(fileNameFromBytes(QByteArray::fromStdString(text))); }

QString deviceLostText() {
  return QStringLiteral(
      "Playing stopped: the sound output device has gone (unplugged, or its sound server stopped); the next Play "
      "or Load opens it again");
}

}  // namespace

TMediaPlayer::TMediaPlayer(audio::Engine& engine, QObject* parent) : QObject(parent), engine_(engine) {
  // Called on the engine's device thread (or on this thread inside a call to the engine): hand the
  // event over to the window thread's event loop. A player destroyed meanwhile drops it with itself.
  deck_ = engine_.addDeck([this](const audio::DeckEvent& event) {
    try {
      QMetaObject::invokeMethod(this, [this, event] { onEngineEvent(event); }, Qt::QueuedConnection);
    } catch (...) {
      // Out of memory: the event is lost rather than the engine's thread going down.
    }
  });
}

TMediaPlayer::~TMediaPlayer() {
  Close();
  engine_.removeDeck(deck_);
}

bool TMediaPlayer::IsOpen() const noexcept { return engine_.isOpen(deck_); }

bool TMediaPlayer::IsPlaying() const noexcept { return pending_; }

void TMediaPlayer::Open() {
  Close();
  const std::string path = fileNameToBytes(fileName_).toStdString();
  try {
    engine_.open(deck_, path);
  } catch (const audio::OpenError& e) {
    throw EMCIDeviceError(engineText(e.what()));
  } catch (const audio::DeviceError& e) {
    throw EMCIDeviceError(engineText(
        audio::cannotOpenText(path, std::string("the sound output device could not be opened (") + e.what() + ")")));
  }
}

void TMediaPlayer::Close() noexcept {
  if (!IsOpen()) return;
  if (pending_) {
    pending_ = false;
    answerLater(TMPNotifyValue::nvAborted);
  }
  engine_.close(deck_);
}

void TMediaPlayer::Play() {
  if (!IsOpen()) throw EMCIDeviceError(kNoDeviceOpen);
  if (pending_) return;  // already playing: the sound goes on under the same request
  try {
    audio::PlayTicket ticket;
    if (!engine_.adoptEarlyStart(deck_, ticket)) ticket = engine_.play(deck_);
    ticket_ = ticket;
    pending_ = true;
  } catch (const audio::DeviceError& e) {
    throw EMCIDeviceError(deviceText(e.what()));
  }
}

void TMediaPlayer::Stop() {
  if (!IsOpen()) throw EMCIDeviceError(kNoDeviceOpen);
  engine_.halt(deck_);
  if (pending_) {
    pending_ = false;
    answerLater(TMPNotifyValue::nvAborted);
  }
}

void TMediaPlayer::Previous() {
  if (!IsOpen()) throw EMCIDeviceError(kNoDeviceOpen);
  engine_.rewind(deck_);
  if (pending_) {
    pending_ = false;
    answerLater(TMPNotifyValue::nvAborted);
  }
}

std::int32_t TMediaPlayer::Length() const {
  if (!IsOpen()) throw EMCIDeviceError(kNoDeviceOpen);
  return engine_.lengthMs(deck_);
}

std::int32_t TMediaPlayer::Position() const noexcept { return engine_.positionMs(deck_); }

void TMediaPlayer::setChainTarget(TMediaPlayer* next) {
  engine_.setChainTarget(deck_, next ? next->deck_ : -1);
}

void TMediaPlayer::answerLater(TMPNotifyValue reason) noexcept {
  try {
    QCoreApplication::postEvent(this, new AnswerEvent(reason), Qt::HighEventPriority);
  } catch (...) {
    // Out of memory: the request stays unanswered rather than the window going down.
  }
}

void TMediaPlayer::customEvent(QEvent* event) {
  if (event->type() == AnswerEvent::type()) notify(static_cast<AnswerEvent*>(event)->reason, -1);
}

void TMediaPlayer::onEngineEvent(const audio::DeckEvent& event) {
  using Kind = audio::DeckEvent::Kind;
  const bool ours = pending_ && (event.kind == Kind::DeviceLost ? event.generation == ticket_.generation
                                                                : event.cursorId == ticket_.cursorId);
  if (event.kind == Kind::Completed) engine_.noteEnded(deck_, event.cursorId);
  if (!ours) {
    // An end that a Stop, Rew or Close has answered already; a start it chained is not wanted.
    if (event.chainedDeck >= 0) engine_.undoEarlyStart(event.chainedDeck);
    return;
  }
  pending_ = false;
  if (event.kind == Kind::Completed) {
    notify(TMPNotifyValue::nvSuccessful, event.chainedDeck);
    return;
  }
  engine_.halt(deck_);
  QString failure;
  if (event.kind == Kind::Failed) failure = readFailureText(fileName_);
  else if (event.kind == Kind::Stalled) failure = stalledText(fileName_);
  else if (engine_.firstToReportLoss(event.generation)) failure = deviceLostText();
  notify(TMPNotifyValue::nvFailure, -1, failure);
}

void TMediaPlayer::notify(TMPNotifyValue reason, int chainedDeck, const QString& failure) {
  notifyValue_ = reason;
  Guarded([this] {
    if (OnNotify) OnNotify(this);
  });
  // The handler has had its chance to take the chained start; one it did not take is undone.
  if (chainedDeck >= 0) engine_.undoEarlyStart(chainedDeck);
  if (failure.isEmpty()) return;
  try {
    Application().ShowException(failure);
  } catch (...) {
    // Out of memory: no box can be shown; nothing may unwind into the event loop.
  }
}
