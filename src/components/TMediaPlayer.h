#pragma once
// The deck player: one sound file opened on the shared audio engine, played, stopped, rewound and
// closed from the window thread. Every play request is answered by exactly one end-of-play
// notification, delivered through the event loop after the handler that made or ended the request
// has returned, never from inside a call to the player.
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

#include "audio/engine/Engine.h"


// Why a play request ended.
enum class TMPNotifyValue { nvSuccessful = 1, nvSuperseded = 2, nvAborted = 4, nvFailure = 8 };

class TMediaPlayer : public QObject {
  Q_OBJECT
 public:
  explicit TMediaPlayer(audio::Engine& engine, QObject* parent = nullptr);
  ~TMediaPlayer() override;  // closes the sound if one is open

  // Stores the path and nothing else; its bytes on disk are those of fileNameToBytes (FileNames).
  const QString& FileName() const { return fileName_; }
  void setFileName(const QString& path) { fileName_ = path; }

  // Closes an open sound first, then opens FileName at its start with its first second buffered.
  // Raises EMCIDeviceError naming the file and the reason when it cannot; no sound is open then.
  void Open();
  // Closes the open sound; a pending play request is answered. Never raises.
  void Close() noexcept;
  // Plays from the position to the end (from the start when the position is at the end). A deck that
  // is already playing plays on under the same request. Raises "No MCI device open" without an open
  // sound, and EMCIDeviceError naming the reason when the output device cannot sound.
  void Play();
  // Halts where the sound is; a pending play request is answered. Raises without an open sound.
  void Stop();
  // Moves to the start; a playing deck stops there and its request is answered. Raises without an
  // open sound.
  void Previous();

  // The open sound's length in whole milliseconds; raises without an open sound.
  std::int32_t Length() const;
  // The position in whole milliseconds; never raises, 0 without an open sound.
  std::int32_t Position() const noexcept;

  // Why the last answered play request ended.
  TMPNotifyValue NotifyValue() const { return notifyValue_; }
  bool IsOpen() const noexcept;
  bool IsPlaying() const noexcept;

  // Back to back without a gap: the player whose sound starts at the very next output frame when this
  // player's sound runs to its end, or nullptr. The end-of-play handler then makes the next play
  // request as usual, and that request takes the already running sound as its own. If it does not
  // (the chain was broken meanwhile), the early start is undone.
  void setChainTarget(TMediaPlayer* next);

  // The end-of-play handler; it runs inside the application's guard.
  std::function<void(QObject* sender)> OnNotify;

 private:
  // Window thread: an event of the engine, handed over by a queued call.
  void onEngineEvent(const audio::DeckEvent& event);
  // Answers the pending request through the event loop, never from inside a call to the player, and
  // ahead of anything already waiting there: an end of another deck that was on its way when the
  // operator clicked may start this deck again, and this answer must not come after that start.
  void answerLater(TMPNotifyValue reason) noexcept;
  void customEvent(QEvent* event) override;
  // Answers the play request; a play that failed then tells the operator why, once the end-of-play
  // handler has run.
  void notify(TMPNotifyValue reason, int chainedDeck, const QString& failure = QString());

  audio::Engine& engine_;
  QString fileName_;
  TMPNotifyValue notifyValue_ = TMPNotifyValue::nvSuccessful;
  int deck_ = -1;  // the engine's deck, for the life of the player
  bool pending_ = false;  // a play request waits for its answer
  audio::PlayTicket ticket_;
};
