#pragma once
// What the windows tell a screen reader beyond what their controls show: each deck's panel as a group
// named after the deck, its lamp and cart label read by their captions, its buttons' deck, its gauge's
// and chain box's purpose; the about window's picture and notes. Nothing seen on screen changes.
class TMainForm;
class TAboutBox;

void describeForScreenReaders(TMainForm& form);
void describeForScreenReaders(TAboutBox& about);
