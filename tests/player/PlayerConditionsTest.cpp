// The deck player's conditions (empty, named, ready, playing), its refusals and their texts.
#include <QDir>
#include <QFile>

#include <fstream>

#include "player/PlayerFixture.h"
#include "support/SparseWav.h"

namespace {

// Two decks reach the no-sound state by different routes: one was never given a name, the other
// has a name whose Open was refused. Both must behave alike.
TEST_F(PlayerTest, WithoutAnOpenSoundEveryOperationButCloseRaisesNoDeviceOpen) {
  auto empty = makePlayer();
  auto named = makePlayer();
  named->setFileName(QString::fromStdString(dir.path("missing.wav")));
  EXPECT_FALSE(deviceErrorOf([&] { named->Open(); }).isEmpty());
  for (TMediaPlayer* player : {empty.get(), named.get()}) {
    EXPECT_EQ(deviceErrorOf([&] { player->Play(); }), kNoDeviceOpen);
    EXPECT_EQ(deviceErrorOf([&] { player->Stop(); }), kNoDeviceOpen);
    EXPECT_EQ(deviceErrorOf([&] { player->Previous(); }), kNoDeviceOpen);
    EXPECT_EQ(deviceErrorOf([&] { (void)player->Length(); }), kNoDeviceOpen);
    // Close runs outside deviceErrorOf, so an exception from it would escape and fail the test; on
    // a deck with nothing open it has to be a harmless call.
    player->Close();
    EXPECT_EQ(player->Position(), 0);
    EXPECT_FALSE(player->IsOpen());
    EXPECT_FALSE(player->IsPlaying());
  }
  EXPECT_EQ(named->FileName().toStdString(), dir.path("missing.wav")) << "a refused open keeps the name";
  fixtures::drainEvents();
  EXPECT_TRUE(notes.empty());
  EXPECT_EQ(rig.device().startCount(), 0) << "no sound ever opened, so the device stays closed";
}

TEST_F(PlayerTest, RefusedOpensNameTheFileAndTheReasonAndLeaveNothingOpen) {
  const std::string good = soundFile("good.wav", 4800);
  const std::string folder = dir.path("a folder.wav");
  QDir().mkpath(QString::fromStdString(folder));
  const std::string emptyFile = dir.path("empty.wav");
  std::ofstream(emptyFile).close();
  const std::string text = dir.path("notes.wav");
  std::ofstream(text) << "this is not a sound at all, just a few words of text in a file\n";
  const std::string missing = dir.path("gone.wav");
  struct Case {
    std::string path;
    QString message;
  };
  const auto q = [](const std::string& s) { return QString::fromStdString(s); };
  const std::vector<Case> cases = {
      {"", "No file name given to open"},
      {missing, "Cannot open \"" + q(missing) + "\": the file does not exist"},
      {folder, "Cannot open \"" + q(folder) + "\": it is a folder, not a sound file"},
      {emptyFile, "Cannot open \"" + q(emptyFile) + "\": the file is empty, not a sound file"},
      {text, "Cannot open \"" + q(text) + "\": not a sound file that can be played (Format not recognised)"},
  };
  // Each round begins with a good sound playing, so a refused Open must also end what was there
  // before: the deck is left closed under the new name, and does not fall back to the old sound.
  for (const auto& c : cases) {
    auto player = openPlayer(good);
    player->Play();
    player->setFileName(q(c.path));
    EXPECT_EQ(deviceErrorOf([&] { player->Open(); }), c.message);
    EXPECT_FALSE(player->IsOpen()) << c.path;
    EXPECT_FALSE(player->IsPlaying()) << c.path;
    EXPECT_EQ(player->FileName(), q(c.path));
    EXPECT_EQ(deviceErrorOf([&] { player->Play(); }), kNoDeviceOpen);
    // The sound that was playing was closed first, and its request answered.
    ASSERT_TRUE(waitForNotes(1)) << c.path;
    EXPECT_EQ(notes.back().reason, TMPNotifyValue::nvAborted);
    // Emptied so that the next round's waitForNotes(1) cannot be satisfied by this round's
    // notification.
    notes.clear();
  }
}

TEST_F(PlayerTest, OpenReadsTheLengthAndStandsAtTheStartAtEveryRate) {
  struct Case {
    int fileRate;
    long fileFrames;
    int deviceRate;
    int renderFrames;
    std::int32_t length, position;
  };
  // Both results are whole milliseconds, rounded down: 12345 frames at 8000 Hz last 1543.125 ms
  // and give 1543, and 22049 frames rendered at 22050 Hz are 999.95 ms and give 999. The position
  // follows the device's clock, so 24000 frames at 48000 Hz stand at 500 ms even in a 44100 Hz
  // file.
  const std::vector<Case> cases = {
      {48000, 48000, 48000, 12000, 1000, 250},    {44100, 22057, 48000, 24000, 500, 500},
      {8000, 12345, 48000, 48000, 1543, 1000},    {96000, 192000, 44100, 22050, 2000, 500},
      {22050, 22050 * 3, 22050, 22049, 3000, 999},
  };
  for (const auto& c : cases) {
    // The device rate is set when a rig is built, so each case needs its own instead of the
    // fixture's. It is declared before the player, which uses its engine and must be destroyed
    // first.
    fixtures::VirtualRig local(c.deviceRate);
    TMediaPlayer player(*local.engine);
    const std::string path = dir.path("rate" + std::to_string(c.fileRate) + ".wav");
    fixtures::writeSound(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.fileRate, 1, fixtures::sine(c.fileFrames, 1, c.fileRate, 300));
    player.setFileName(QString::fromStdString(path));
    player.Open();
    EXPECT_EQ(player.Length(), c.length) << c.fileRate << " on " << c.deviceRate;
    EXPECT_EQ(player.Position(), 0);
    player.Play();
    local.device().render(c.renderFrames, {256});
    EXPECT_EQ(player.Position(), c.position) << c.fileRate << " on " << c.deviceRate;
  }
}

TEST_F(PlayerTest, LengthOfASixHourFileIsItsMilliseconds) {
  const std::string path = dir.path("six hours.wav");
  // That is 172,800,000 frames. Multiplying them by 1000 before dividing by the rate overflows 32
  // bits, although the resulting 21,600,000 ms fits easily.
  writeSparseWav(path, 8000, 1, 8000LL * 3600 * 6);
  auto player = openPlayer(path);
  EXPECT_EQ(player->Length(), 21600000);
}

}  // namespace
