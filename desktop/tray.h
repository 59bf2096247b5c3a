// The tray icon: a StatusNotifier item (AppIndicator) while a watcher owns
// org.kde.StatusNotifierWatcher on the session bus, else an XEmbed icon
// (GtkStatusIcon), switched whenever the watcher comes or goes. An XEmbed
// icon docks again by itself when a new tray manager appears, so a visible
// icon comes back after the panel restarts and a hidden one stays hidden.
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "desktop/texts.h"

struct xcb_connection_t;

namespace lcx {

// The menu's commands, in the numbering the program has always used.
enum class TrayCommand {
  kOpenPanel = 200,
  kOpenWeb = 201,
  kShowIcon = 202,
  kExit = 203,
  kAbout = 204,
  kShareAgain = 205,  // only in the menu of a tray made with offer_share_again
};

class Tray {
 public:
  // Called with every command but kShowIcon, which the tray applies itself
  // (and reports through on_shown_changed).
  using CommandFn = std::function<void(TrayCommand)>;
  using ShownFn = std::function<void(bool shown)>;

  // offer_share_again: the menu has "Share the screen again" (the screen
  // comes through the desktop's portal, which the user may refuse or stop).
  Tray(Language lang, bool shown, CommandFn on_command, ShownFn on_shown_changed, bool offer_share_again = false);
  ~Tray();
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  bool shown() const;
  // Shows or hides the icon; does not save anything.
  void SetShown(bool shown);
  // Rebuilds the menu and tool tip in another language.
  void SetLanguage(Language lang);
  // Takes the icon off the tray before the program ends.
  void Remove();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// A connection of its own to $DISPLAY through XCB, to ask for the tray
// manager before GTK is opened; XCB shares none of the Xlib state that the
// process's other connections guard.
struct XcbDisplay {
  XcbDisplay();
  ~XcbDisplay();
  XcbDisplay(const XcbDisplay&) = delete;
  XcbDisplay& operator=(const XcbDisplay&) = delete;
  bool ok() const;
  int screen = 0;  // before the connection: xcb_connect sets it
  xcb_connection_t* connection;
};

// Whether an XEmbed tray manager is on the screen now (a StatusNotifier
// watcher is found by TrayHostWatch, which hears of it at once).
bool TrayHostPresent();

// Until a tray host turns up the icon is not made: GTK, its theme and the
// fonts stay unloaded in a session that has no tray. Calls on_host once, at most
// two seconds after a tray manager starts or as soon as a watcher appears.
class TrayHostWatch {
 public:
  explicit TrayHostWatch(std::function<void()> on_host);
  ~TrayHostWatch();
  TrayHostWatch(const TrayHostWatch&) = delete;
  TrayHostWatch& operator=(const TrayHostWatch&) = delete;

 private:
  void Found();
  std::function<void()> on_host_;
  std::unique_ptr<XcbDisplay> display_;  // kept between the asks
  unsigned timer_ = 0;
  unsigned bus_watch_ = 0;
};

}  // namespace lcx
