#pragma once
// The keys that work the decks from anywhere in the main window, for an operator whose hands stay on
// the keyboard and for one who cannot see the buttons. Each deck has a group of four function keys,
// in the order of its buttons: Play, Stop, Rew, Load; Shift with the Load key clears the deck.
//
//   deck 1: F1 Play, F2 Stop, F3 Rew, F4 Load, Shift+F4 Clear
//   deck 2: F5 Play, F6 Stop, F7 Rew, F8 Load, Shift+F8 Clear
//   deck 3: F9 Play, F10 Stop, F11 Rew, F12 Load, Shift+F12 Clear
//
// A key clicks its button, so it runs the very handler a click runs, through the same guard. None of
// them is a key the window already uses (the menu's Alt letters, Space and Tab on the chain boxes,
// Return and Escape in boxes and dialogs) or one a screen reader takes for itself (Insert, Caps Lock,
// the keypad). No key works while a modal window is open, as no click does.
class TMainForm;

void giveDeckKeys(TMainForm& form);
