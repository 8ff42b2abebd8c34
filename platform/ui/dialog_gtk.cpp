// The GTK3 backend of the dialogs, built as the module sorumedo-gtk.so that the dialogs open
// when they first need a window (platform/ui/dialogs_module.cpp). Each dialog becomes a window
// whose controls sit in a fixed layout at the template's rectangles, converted from dialog
// units with the metrics of the dialog's font (x: average character width / 4, y: character
// height / 8). The widgets mirror the control model; what the user does with them goes through
// the host table to the same actions as a test or a script (ClickDialogItem, SelectDialogItem,
// ...).
#include <gtk/gtk.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/ui/dialog_model.h"
#include "platform/ui/dialogs_module_abi.h"

namespace sorumedo {
namespace {

// The handlers and model lookups below call through this pointer without testing it, so no view
// may be made before sorumedo_dialogs_module has stored it.
const SorumedoDialogsHost* host = nullptr;  // set once by the entry, before any other call
// The PNG as the host handed it over, still encoded. SetDefaultIcon and IconImage each decode it
// for themselves; while it is empty the first does nothing and the second falls back to a themed
// icon.
std::vector<uint8_t> iconPng;
bool defaultIconSet = false;  // iconPng is the windows' default icon

// Families for a template's face name, best first; Pango takes the first one installed.
std::string FamiliesFor(const std::string& face) {
  // The tests compare UTF-8 bytes, full-width and ASCII spellings apart. "ＭＳ Ｐ明朝" holds both "明朝"
  // and the full-width "Ｐ", so it gets the list that starts with IPAPMincho; a face that matches
  // nothing gets the fixed-width Gothic list.
  const bool mincho = face.find("明朝") != std::string::npos ||
                      face.find("Mincho") != std::string::npos;
  const bool proportional = face.find("Ｐ") != std::string::npos ||
                            face.find("P") != std::string::npos;
  if (mincho) {
    return proportional ? "IPAPMincho, IPAMincho, IPAexMincho, Noto Serif CJK JP, serif"
                        : "IPAMincho, IPAexMincho, Noto Serif CJK JP, serif";
  }
  return proportional ? "IPAPGothic, IPAGothic, IPAexGothic, Noto Sans CJK JP, sans-serif"
                      : "IPAGothic, IPAexGothic, Noto Sans CJK JP, sans-serif";
}

// Points at 96 dots per inch, as the dialogs were designed.
int PixelsForPoints(int points) { return (points * 96 + 36) / 72; }

// The pixel size of an average character. One dialog unit is baseX / 4 pixels across and baseY / 8
// down; BuildPage uses these two numbers for each position and size on a page.
struct Metrics {
  int baseX = 6;
  int baseY = 13;
};

// Measures the font as it will really be drawn on this widget. The width is the mean over the 52
// letters, rounded to the nearest pixel: 320 pixels give (320 + 26) / 52 = 6. The height is ascent
// plus descent, added in Pango units and rounded once. Neither goes below 1, so rectangles cannot
// collapse to nothing.
Metrics Measure(GtkWidget* widget, const std::string& families, int pixels) {
  PangoFontDescription* description = pango_font_description_from_string(families.c_str());
  // An absolute size is in device units, so the screen's resolution setting does not scale it. It
  // must agree with the "px" size DialogCss writes, or the text would no longer fit the rectangles
  // computed from it.
  pango_font_description_set_absolute_size(description, pixels * PANGO_SCALE);
  PangoLayout* layout = gtk_widget_create_pango_layout(
      widget, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
  pango_layout_set_font_description(layout, description);
  int width = 0;
  int height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  // The context belongs to the layout and is not released here; the metrics, the layout and the
  // description are this function's own and are.
  PangoContext* context = pango_layout_get_context(layout);
  PangoFontMetrics* metrics = pango_context_get_metrics(context, description, nullptr);
  Metrics m;
  m.baseX = std::max(1, (width + 26) / 52);
  const int cell = PANGO_PIXELS(pango_font_metrics_get_ascent(metrics) +
                                pango_font_metrics_get_descent(metrics));
  m.baseY = std::max(1, cell);
  pango_font_metrics_unref(metrics);
  g_object_unref(layout);
  pango_font_description_free(description);
  return m;
}

// "システム(&S)" -> "システム(_S)"; a literal "_" is doubled, "&&" is one "&".
std::string Mnemonic(const std::string& text) {
  // Going byte by byte is sound for UTF-8, because "&" and "_" are ASCII and never occur inside a
  // longer sequence. "Save && &Quit" becomes "Save & _Quit".
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&') {
      if (i + 1 < text.size() && text[i + 1] == '&') {
        out += '&';
        ++i;
      } else {
        out += '_';
      }
    } else if (text[i] == '_') {
      out += "__";
    } else {
      out += text[i];
    }
  }
  return out;
}

// Win32 virtual-key codes of the keys a key list may receive.
uint32_t VirtualKeyOf(guint keyval) {
  // Folding the case first gives "a" and "A" the same code, 0x41, whatever Shift or Caps Lock did.
  // The digit, function and keypad ranges below test the unfolded value.
  const guint upper = gdk_keyval_to_upper(keyval);
  if (upper >= GDK_KEY_A && upper <= GDK_KEY_Z) return 'A' + (upper - GDK_KEY_A);
  if (keyval >= GDK_KEY_0 && keyval <= GDK_KEY_9) return '0' + (keyval - GDK_KEY_0);
  // The keysyms of a range are consecutive, as are the codes, so an offset is enough: F5 is 0x70 +
  // 4 = 0x74, and keypad 7 is 0x60 + 7 = 0x67.
  if (keyval >= GDK_KEY_F1 && keyval <= GDK_KEY_F24) return 0x70 + (keyval - GDK_KEY_F1);
  if (keyval >= GDK_KEY_KP_0 && keyval <= GDK_KEY_KP_9) return 0x60 + (keyval - GDK_KEY_KP_0);
  struct Pair {
    guint keyval;
    uint32_t vk;
  };
  // Several keysyms may share one code: left and right modifiers, both Enter keys, and the
  // keypad's navigation keysyms, which arrive in place of its digits when Num Lock is off.
  static const Pair pairs[] = {
      {GDK_KEY_BackSpace, 0x08}, {GDK_KEY_Tab, 0x09},         {GDK_KEY_Return, 0x0D},
      {GDK_KEY_KP_Enter, 0x0D},  {GDK_KEY_Shift_L, 0x10},     {GDK_KEY_Shift_R, 0x10},
      {GDK_KEY_Control_L, 0x11}, {GDK_KEY_Control_R, 0x11},   {GDK_KEY_Alt_L, 0x12},
      {GDK_KEY_Alt_R, 0x12},     {GDK_KEY_Pause, 0x13},       {GDK_KEY_Caps_Lock, 0x14},
      {GDK_KEY_Escape, 0x1B},    {GDK_KEY_space, 0x20},       {GDK_KEY_Page_Up, 0x21},
      {GDK_KEY_Page_Down, 0x22}, {GDK_KEY_End, 0x23},         {GDK_KEY_Home, 0x24},
      {GDK_KEY_Left, 0x25},      {GDK_KEY_Up, 0x26},          {GDK_KEY_Right, 0x27},
      {GDK_KEY_Down, 0x28},      {GDK_KEY_Insert, 0x2D},      {GDK_KEY_Delete, 0x2E},
      {GDK_KEY_KP_Home, 0x24},   {GDK_KEY_KP_Up, 0x26},       {GDK_KEY_KP_Page_Up, 0x21},
      {GDK_KEY_KP_Left, 0x25},   {GDK_KEY_KP_Begin, 0x0C},    {GDK_KEY_KP_Right, 0x27},
      {GDK_KEY_KP_End, 0x23},    {GDK_KEY_KP_Down, 0x28},     {GDK_KEY_KP_Page_Down, 0x22},
      {GDK_KEY_KP_Insert, 0x2D}, {GDK_KEY_KP_Delete, 0x2E},   {GDK_KEY_KP_Multiply, 0x6A},
      {GDK_KEY_KP_Add, 0x6B},    {GDK_KEY_KP_Subtract, 0x6D}, {GDK_KEY_KP_Decimal, 0x6E},
      {GDK_KEY_KP_Divide, 0x6F}, {GDK_KEY_Num_Lock, 0x90},    {GDK_KEY_Scroll_Lock, 0x91},
      {GDK_KEY_semicolon, 0xBA}, {GDK_KEY_colon, 0xBA},       {GDK_KEY_plus, 0xBB},
      {GDK_KEY_equal, 0xBB},     {GDK_KEY_comma, 0xBC},       {GDK_KEY_minus, 0xBD},
      {GDK_KEY_period, 0xBE},    {GDK_KEY_slash, 0xBF},       {GDK_KEY_grave, 0xC0},
      {GDK_KEY_at, 0xC0},        {GDK_KEY_bracketleft, 0xDB}, {GDK_KEY_backslash, 0xDC},
      {GDK_KEY_bracketright, 0xDD}, {GDK_KEY_apostrophe, 0xDE}, {GDK_KEY_asciicircum, 0xDE},
  };
  for (const Pair& pair : pairs) {
    if (pair.keyval == keyval) return pair.vk;
  }
  // Zero means that the key has no code here; OnListKey then reports nothing but still swallows
  // the key.
  return 0;
}

// Counts windows and pages together and is never reset. The style sheets apply to the whole
// screen, so a reused name would let one dialog's rules reach another's widgets.
int nextName = 0;

// The CSS of one dialog window: its font on every widget, and paddings small enough that the
// controls keep the sizes of their rectangles.
std::string DialogCss(const std::string& name, const std::string& families, int pixels) {
  // The first selector covers the named widget itself, the second its descendants. The size is the
  // pixel size that Measure was given.
  std::string css = "#" + name + ", #" + name + " * { font-family: " + families +
                    "; font-size: " + std::to_string(pixels) + "px; }\n";
  // The trailing space makes each rule a descendant rule. In a comma list every selector needs the
  // scope again, or the second half, such as "radiobutton", would match throughout the screen.
  const std::string scope = "#" + name + " ";
  css += scope + "button { padding: 0 4px; min-height: 0; min-width: 0; }\n";
  css += scope + "checkbutton, " + scope + "radiobutton { padding: 0; min-height: 0; }\n";
  css += scope + "check, " + scope + "radio { min-width: 12px; min-height: 12px; margin: 0 4px 0 0; }\n";
  css += scope + "entry { min-height: 0; padding: 0 3px; }\n";
  css += scope + "combobox button { padding: 0 4px; min-height: 0; }\n";
  css += scope + "list row { padding: 0 2px; min-height: 0; }\n";
  css += scope + ".keylist { border: 1px solid #7a7a7a; background: #ffffff; }\n";
  css += scope + "frame > border { border-radius: 0; }\n";
  return css;
}

// Declared ahead because Widget points back to its view, while the view keeps a list of Widgets.
class GtkDialogView;

// One control's widgets.
struct Widget {
  Dialog* owner = nullptr;  // the dialog or page the control belongs to
  // Looked up together with owner, since each page of a sheet has its own controls and two pages
  // may use the same id.
  int32_t id = -1;
  ControlKind kind = ControlKind::kStatic;
  GtkWidget* outer = nullptr;  // what sits in the layout
  // The same widget as outer except for a list box inside a scrolled window. Size, visibility and
  // sensitivity are set on outer; signals, focus and content belong to inner.
  GtkWidget* inner = nullptr;  // the widget that holds the state
  GtkWidget* dummyRadio = nullptr;  // radio groups: the hidden member that makes "none" possible
  // True only on the radio button that began the group. The others borrow the pointer, and the
  // destructor must release the hidden member just once.
  bool ownsDummy = false;
  // Signal handlers receive only the Widget, and reach the view and its syncing_ flag through
  // this.
  GtkDialogView* view = nullptr;
};

// The window of one Dialog. Build makes the widgets and Show puts them on screen; after that,
// changes run both ways. The host reports model changes through ControlChanged, FocusChanged and
// PageChanged, and the signal handlers at the end of the class report the user's actions to the
// host. syncing_ keeps one direction from echoing into the other. The view holds a reference to
// the Dialog, which must therefore outlive it.
class GtkDialogView {
 public:
  explicit GtkDialogView(Dialog& dialog) : dialog_(dialog) {}
  ~GtkDialogView() {
    syncing_ = true;  // what the widgets signal while they go reaches no procedure
    if (window_ != nullptr) gtk_widget_destroy(window_);
    if (css_ != nullptr) {
      gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(),
                                                   GTK_STYLE_PROVIDER(css_));
      g_object_unref(css_);
    }
    // The records go only after the window, because the signal handlers of its widgets hold their
    // bare addresses.
    for (Widget* w : widgets_) {
      // The hidden radio button sits in no container, so destroying the window does not reach it.
      // Destroying it breaks its ties to the group; the unref gives back the reference that
      // BuildPage took.
      if (w->ownsDummy) {
        gtk_widget_destroy(w->dummyRadio);
        g_object_unref(w->dummyRadio);
      }
      delete w;
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  bool Build() {
    // The window has to exist before any page is built, because Measure takes its Pango context
    // from it.
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    name_ = "sorumedo-dialog-" + std::to_string(++nextName);
    gtk_widget_set_name(window_, name_.c_str());
    gtk_window_set_title(GTK_WINDOW(window_), dialog_.source.title.c_str());
    // The class of every window of the game, the game's own included.
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_window_set_wmclass(GTK_WINDOW(window_), "sorumedo", "sorumedo");
    G_GNUC_END_IGNORE_DEPRECATIONS
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_window_set_modal(GTK_WINDOW(window_), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
    if (dialog_.owner != nullptr) {
      // Without a native window for the owner the dialog simply stays without a parent. The
      // pointer is cast to GtkWindow, so the host must return one of those.
      if (void* owner = host->nativeWindow(dialog_.owner)) {
        gtk_window_set_transient_for(GTK_WINDOW(window_), GTK_WINDOW(owner));
      }
    }
    // Sheets, dialogs without an owner and templates that ask for it are centred on the screen;
    // the rest are centred on their owner's window.
    const bool centred = dialog_.kind == DialogKind::kSheet || dialog_.owner == nullptr ||
                         (dialog_.source.style & kDialogCenter);
    gtk_window_set_position(GTK_WINDOW(window_), centred ? GTK_WIN_POS_CENTER
                                                         : GTK_WIN_POS_CENTER_ON_PARENT);
    // These two handlers get the view itself as their data, not a Widget, because they concern the
    // dialog as a whole.
    g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);
    g_signal_connect(window_, "key-press-event", G_CALLBACK(OnWindowKey), this);

    std::string css;
    switch (dialog_.kind) {
      case DialogKind::kMessageBox:
        BuildMessageBox();
        break;
      case DialogKind::kSheet:
        css = BuildSheet();
        break;
      default: {
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
        if (!dialog_.source.menu.empty()) {
          GtkWidget* bar = gtk_menu_bar_new();
          AddMenu(bar, dialog_.source.menu);
          gtk_box_pack_start(GTK_BOX(box), bar, FALSE, FALSE, 0);
        }
        GtkWidget* layout = nullptr;
        // A plain dialog is its own single page, so the Widgets made here have dialog_ as their
        // owner. For a sheet the owner is the page.
        css = BuildPage(dialog_, &layout);
        if (dialog_.source.style & kDialogClientEdge) {
          // The sunken edge around the client area.
          GtkWidget* edge = gtk_frame_new(nullptr);
          gtk_frame_set_shadow_type(GTK_FRAME(edge), GTK_SHADOW_IN);
          gtk_container_add(GTK_CONTAINER(edge), layout);
          // The frame takes the layout's place, so the packing below is the same with or without
          // an edge.
          layout = edge;
        }
        gtk_box_pack_start(GTK_BOX(box), layout, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(window_), box);
        break;
      }
    }
    // A message box returns no rules and keeps the desktop theme's font and spacing. For a sheet,
    // one provider carries the rules of all its pages.
    if (!css.empty()) {
      css_ = gtk_css_provider_new();
      GError* cssError = nullptr;
      // A rule that does not parse costs only styling: the message is logged, the provider is
      // still installed and the dialog still opens.
      if (!gtk_css_provider_load_from_data(css_, css.c_str(), -1, &cssError) && cssError) {
        g_warning("dialog style: %s", cssError->message);
        g_error_free(cssError);
      }
      // Installed for the screen, not the window, so it would outlast the window if the destructor
      // did not remove it.
      gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css_),
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    // BuildPage leaves lists, combo boxes, entries and check marks empty; this first pass fills
    // them from the model, with the signals muted.
    for (Widget* w : widgets_) Sync(*w);
    return true;
  }

  void Show() {
    // This shows every widget in the window, also those the model hides, so SyncShown has to
    // follow it and hide them again.
    gtk_widget_show_all(window_);
    for (Widget* w : widgets_) SyncShown(*w);
    if (notebook_ != nullptr) {
      syncing_ = true;
      // GTK does not switch to a page whose child is not visible yet, so the page can be chosen
      // only after show_all. The flag keeps OnSwitchPage from reporting this as the user's choice.
      gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook_), dialog_.active);
      syncing_ = false;
    }
    gtk_window_present(GTK_WINDOW(window_));
    for (Widget* w : widgets_) {
      // The focus id belongs to the owner, so on a sheet each page's controls are compared with
      // that page's own focus.
      if (w->owner->focus == w->id) gtk_widget_grab_focus(w->inner);
    }
  }

  // Called by the host when a control's model changes, and by OnToggled after a click. It may run
  // while another handler is still waiting for the host, which Sync allows for.
  void ControlChanged(Dialog& owner, Control& control) {
    for (Widget* w : widgets_) {
      if (w->owner == &owner && w->id == control.source.id) Sync(*w);
    }
  }

  void FocusChanged(Dialog& owner, int32_t id) {
    // While a handler such as OnFocusIn is telling the host something, the host's answer can
    // arrive here; the widget with the focus is then already the right one, and moving it again
    // would start a loop.
    if (syncing_) return;
    for (Widget* w : widgets_) {
      if (w->owner == &owner && w->id == id && !gtk_widget_has_focus(w->inner)) {
        syncing_ = true;
        gtk_widget_grab_focus(w->inner);
        syncing_ = false;
      }
    }
  }

  void PageChanged(int32_t index) {
    // Only a sheet has a notebook; for other dialogs there is nothing to turn.
    if (notebook_ == nullptr) return;
    syncing_ = true;
    gtk_notebook_set_current_page(GTK_NOTEBOOK(notebook_), index);
    syncing_ = false;
  }

  void* NativeWindow() { return window_; }

  // Gives the window with the window manager's frame, in screen coordinates. It returns false,
  // leaving rect alone, until the window is realized and mapped.
  bool WindowRect(ScreenRect* rect) {
    GdkWindow* top = gtk_widget_get_window(window_);
    if (top == nullptr || !gtk_widget_get_mapped(window_)) return false;
    GdkRectangle frame;
    gdk_window_get_frame_extents(top, &frame);
    *rect = ScreenRect{frame.x, frame.y, frame.width, frame.height};
    return true;
  }

  bool ScreenRectOf(Dialog& owner, int32_t id, ScreenRect* rect) {
    GtkWidget* widget = nullptr;
    // A sheet or message box has no Widget for its own buttons, so here only IDOK and IDCANCEL are
    // known. The pages of a sheet are other Dialogs and take the branch below, as plain dialogs
    // do.
    if (&owner == &dialog_ && dialog_.kind != DialogKind::kPlain) {
      // In a message box cancelButton_ stays null, so asking for IDCANCEL ends in false below.
      widget = id == IDOK ? okButton_ : id == IDCANCEL ? cancelButton_ : nullptr;
    } else {
      for (Widget* w : widgets_) {
        if (w->owner == &owner && w->id == id) widget = w->outer;
      }
    }
    // A control on a notebook page that is not in front is unmapped, so it has no place on the
    // screen and yields false.
    if (widget == nullptr || !gtk_widget_get_mapped(widget)) return false;
    GdkWindow* top = gtk_widget_get_window(window_);
    if (top == nullptr) return false;
    int originX = 0;
    int originY = 0;
    // The origin is that of the window's content, without the frame. With an origin of (200, 150)
    // and a widget at (12, 30) in the window, the result starts at (212, 180).
    gdk_window_get_origin(top, &originX, &originY);
    int x = 0;
    int y = 0;
    if (!gtk_widget_translate_coordinates(widget, window_, 0, 0, &x, &y)) return false;
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    *rect = ScreenRect{originX + x, originY + y, allocation.width, allocation.height};
    return true;
  }

 private:
  Dialog& dialog_;
  GtkWidget* window_ = nullptr;
  // Null unless the dialog is a sheet; Show and PageChanged use that as their test.
  GtkWidget* notebook_ = nullptr;
  // Set for sheets and message boxes; the cancel button for sheets only. ScreenRectOf is what
  // reads them.
  GtkWidget* okButton_ = nullptr;
  GtkWidget* cancelButton_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  std::string name_;
  // In template order, page after page. FocusNext takes its Tab order from this and SyncRadioGroup
  // its first checked button. The destructor deletes the records.
  std::vector<Widget*> widgets_;
  // True while widgets are being changed from the model, and while the host is being told of
  // something the widget already shows. Most handlers return at once when it is set; without it,
  // every update from the model would come back as a user action.
  bool syncing_ = false;

  // --- building ---

  void AddMenu(GtkWidget* shell, const std::vector<MenuItem>& items) {
    for (const MenuItem& item : items) {
      if (item.separator) {
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* entry = gtk_menu_item_new_with_mnemonic(Mnemonic(item.text).c_str());
      if (!item.popup.empty()) {
        GtkWidget* menu = gtk_menu_new();
        // Submenus nest to any depth by recursion. An entry that opens one gets neither an id nor
        // a handler, because choosing it only opens its menu.
        AddMenu(menu, item.popup);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(entry), menu);
      } else {
        // OnMenu receives the view as its data, so the item has to carry its own id.
        g_object_set_data(G_OBJECT(entry), "sorumedo-id", GINT_TO_POINTER(item.id));
        g_signal_connect(entry, "activate", G_CALLBACK(OnMenu), this);
      }
      gtk_menu_shell_append(GTK_MENU_SHELL(shell), entry);
    }
  }

  // Builds the controls of a dialog or page into a fixed layout; returns the page's CSS.
  std::string BuildPage(Dialog& page, GtkWidget** layoutOut) {
    // The name is per page, not per window, because the pages of a sheet may each have their own
    // font.
    const std::string pageName = "sorumedo-page-" + std::to_string(++nextName);
    GtkWidget* layout = gtk_fixed_new();
    gtk_widget_set_name(layout, pageName.c_str());
    const std::string families = FamiliesFor(page.source.fontFace);
    // Rounded to the nearest pixel by adding half the divisor: 9 points are (864 + 36) / 72 = 12
    // pixels, 10 points are (960 + 36) / 72 = 13.
    const int pixels = PixelsForPoints(page.source.fontPoints);
    const Metrics m = Measure(window_, families, pixels);
    // Converts with the same rounding: 50 units across at baseX 6 are (300 + 2) / 4 = 75 pixels,
    // and 14 units down at baseY 13 are (182 + 4) / 8 = 23.
    auto px = [&](int32_t units, int base, int per) { return (units * base + per / 2) / per; };
    gtk_widget_set_size_request(layout, px(page.source.cx, m.baseX, 4),
                                px(page.source.cy, m.baseY, 8));
    GtkRadioButton* group = nullptr;  // the GTK group of the radio buttons in the current group
    for (Control& control : page.controls) {
      const ControlTemplate& t = control.source;
      // The style on a control of any kind ends the current radio group, and the next radio button
      // then begins a new one.
      if (t.style & kStyleGroup) group = nullptr;
      // Allocated one by one so that the address stays put: the signal handlers keep it while
      // widgets_ grows.
      auto* w = new Widget;
      w->owner = &page;
      w->id = t.id;
      w->kind = t.kind;
      w->view = this;
      const int x = px(t.rect.x, m.baseX, 4);
      const int y = px(t.rect.y, m.baseY, 8);
      const int cx = px(t.rect.cx, m.baseX, 4);
      const int cy = px(t.rect.cy, m.baseY, 8);
      // The template's height, unless the kind of control calls for another; -1 asks GTK for the
      // widget's natural height.
      int requestHeight = cy;
      switch (t.kind) {
        case ControlKind::kStatic: {
          GtkWidget* label = gtk_label_new(control.text.c_str());
          // A label of two lines or more wraps within its rectangle's width; one of a single
          // line stays one line.
          if (t.rect.cy >= 16) {
            // The test is in dialog units, where a line of text is 8 high, so 16 means room for
            // two lines. The width is given to GTK in characters: 120 pixels at baseX 6 are 20
            // columns.
            const int columns = std::max(1, cx / std::max(1, m.baseX));
            gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
            gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
            gtk_label_set_width_chars(GTK_LABEL(label), columns);
            gtk_label_set_max_width_chars(GTK_LABEL(label), columns);
          }
          // If both styles are set, right wins over centre. This aligns the text as a block; the
          // justification below aligns the lines within it, and both are needed for wrapped text.
          const float align = (t.style & kStyleRight) ? 1.0f : (t.style & kStyleCenter) ? 0.5f : 0.0f;
          gtk_label_set_xalign(GTK_LABEL(label), align);
          gtk_label_set_yalign(GTK_LABEL(label), 0.0f);
          gtk_label_set_justify(GTK_LABEL(label), (t.style & kStyleRight)    ? GTK_JUSTIFY_RIGHT
                                                  : (t.style & kStyleCenter) ? GTK_JUSTIFY_CENTER
                                                                             : GTK_JUSTIFY_LEFT);
          w->outer = w->inner = label;
          break;
        }
        case ControlKind::kPushButton:
          w->outer = w->inner = gtk_button_new_with_label(control.text.c_str());
          g_signal_connect(w->inner, "clicked", G_CALLBACK(OnClicked), w);
          break;
        case ControlKind::kCheckBox:
          w->outer = w->inner = gtk_check_button_new_with_label(control.text.c_str());
          g_signal_connect(w->inner, "toggled", G_CALLBACK(OnToggled), w);
          break;
        case ControlKind::kRadioButton: {
          // GTK keeps one radio button of a group active, and the first one made starts out
          // active. With a hidden button in that place, the visible ones can all be off, as the
          // model allows.
          if (group == nullptr) {
            GtkWidget* dummy = gtk_radio_button_new(nullptr);
            gtk_widget_set_no_show_all(dummy, TRUE);
            // No container will adopt this button, so its floating reference is claimed here and
            // given back in the destructor.
            g_object_ref_sink(dummy);
            group = GTK_RADIO_BUTTON(dummy);
            w->dummyRadio = dummy;
            w->ownsDummy = true;
          } else {
            w->dummyRadio = GTK_WIDGET(group);
          }
          w->outer = w->inner = gtk_radio_button_new_with_label_from_widget(group,
                                                                             control.text.c_str());
          g_signal_connect(w->inner, "toggled", G_CALLBACK(OnToggled), w);
          break;
        }
        case ControlKind::kGroupBox:
          w->outer = w->inner = gtk_frame_new(control.text.c_str());
          gtk_widget_set_can_focus(w->inner, FALSE);
          break;
        case ControlKind::kComboBox:
          w->outer = w->inner = gtk_combo_box_text_new();
          g_signal_connect(w->inner, "changed", G_CALLBACK(OnComboChanged), w);
          requestHeight = -1;  // the rectangle's height is that of the open list
          break;
        case ControlKind::kListBox: {
          GtkWidget* list = gtk_list_box_new();
          gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
          // Double clicks are reported by OnListPress instead; the list's row activation is not
          // connected to anything.
          gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(list), FALSE);
          g_signal_connect(list, "row-selected", G_CALLBACK(OnRowSelected), w);
          // A key list stands in the layout without a scrolled window and takes the focus itself,
          // so that OnListKey sees the keys.
          if (t.style & kStyleWantKeys) {
            gtk_widget_set_can_focus(list, TRUE);
            gtk_style_context_add_class(gtk_widget_get_style_context(list), "keylist");
            g_signal_connect(list, "key-press-event", G_CALLBACK(OnListKey), w);
            w->outer = list;
          } else {
            GtkWidget* scroll = gtk_scrolled_window_new(nullptr, nullptr);
            // A scroll bar only where the template asks for one: a bar's least height would
            // make a one-line list taller than its rectangle.
            gtk_scrolled_window_set_policy(
                GTK_SCROLLED_WINDOW(scroll), GTK_POLICY_NEVER,
                (t.style & kStyleVScroll) ? GTK_POLICY_AUTOMATIC : GTK_POLICY_EXTERNAL);
            gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroll), GTK_SHADOW_IN);
            gtk_container_add(GTK_CONTAINER(scroll), list);
            w->outer = scroll;
          }
          w->inner = list;
          g_signal_connect(list, "button-press-event", G_CALLBACK(OnListPress), w);
          // In an ordinary list the focus goes to a row, not to the list, so focus-in-event on the
          // list is not enough to notice it. OnFocusChild covers that case.
          g_signal_connect(list, "set-focus-child", G_CALLBACK(OnFocusChild), w);
          break;
        }
        case ControlKind::kEdit:
          w->outer = w->inner = gtk_entry_new();
          gtk_entry_set_has_frame(GTK_ENTRY(w->inner), (t.style & kStyleBorder) != 0);
          g_signal_connect(w->inner, "changed", G_CALLBACK(OnEntryChanged), w);
          break;
        case ControlKind::kRule:
          w->outer = w->inner = gtk_separator_new(GTK_ORIENTATION_HORIZONTAL);
          // At least 2 pixels, since a flat rectangle in the template may round to a height of
          // zero.
          requestHeight = std::max(cy, 2);
          break;
        case ControlKind::kIcon:
          w->outer = w->inner = IconImage();
          requestHeight = -1;
          break;
      }
      // An icon keeps the size of its picture; only the position comes from its rectangle.
      if (t.kind != ControlKind::kIcon) gtk_widget_set_size_request(w->outer, cx, requestHeight);
      // Connected for all kinds in one place, which is why each case above must have set inner.
      g_signal_connect(w->inner, "focus-in-event", G_CALLBACK(OnFocusIn), w);
      gtk_fixed_put(GTK_FIXED(layout), w->outer, x, y);
      widgets_.push_back(w);
    }
    *layoutOut = layout;
    return DialogCss(pageName, families, pixels);
  }

  GtkWidget* IconImage() {
    if (!iconPng.empty()) {
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
      GdkPixbuf* pixbuf = nullptr;
      // The loader hands out the finished picture only once it has been closed, so closing is part
      // of the test.
      if (gdk_pixbuf_loader_write(loader, iconPng.data(), iconPng.size(), nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr)) {
        pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      }
      // Icons are shown 32 pixels square, whatever size the picture has.
      GdkPixbuf* scaled =
          pixbuf != nullptr ? gdk_pixbuf_scale_simple(pixbuf, 32, 32, GDK_INTERP_BILINEAR) : nullptr;
      GtkWidget* image = scaled != nullptr ? gtk_image_new_from_pixbuf(scaled) : nullptr;
      // The image widget keeps its own reference to the scaled copy, and the unscaled picture
      // belongs to the loader, which is why the loader is released only after scaling.
      if (scaled != nullptr) g_object_unref(scaled);
      g_object_unref(loader);
      if (image != nullptr) return image;
    }
    // Reached with no icon given, or with one that could not be decoded.
    return gtk_image_new_from_icon_name("dialog-information", GTK_ICON_SIZE_DND);
  }

  std::string BuildSheet() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 6);
    gtk_container_set_border_width(GTK_CONTAINER(box), 6);
    notebook_ = gtk_notebook_new();
    std::string css;
    for (auto& page : dialog_.pages) {
      GtkWidget* layout = nullptr;
      css += BuildPage(*page, &layout);
      gtk_notebook_append_page(GTK_NOTEBOOK(notebook_), layout,
                               gtk_label_new(page->source.title.c_str()));
    }
    // Connected only after the pages are in: adding the first page already makes the notebook
    // switch to it, and that would reach the host as a user's choice.
    g_signal_connect(notebook_, "switch-page", G_CALLBACK(OnSwitchPage), this);
    gtk_box_pack_start(GTK_BOX(box), notebook_, TRUE, TRUE, 0);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_END);
    gtk_box_set_spacing(GTK_BOX(buttons), 6);
    GtkWidget* ok = gtk_button_new_with_label("OK");
    GtkWidget* cancel = gtk_button_new_with_label("キャンセル");
    gtk_widget_set_name(ok, "sorumedo-sheet-ok");
    gtk_widget_set_name(cancel, "sorumedo-sheet-cancel");
    gtk_widget_set_size_request(ok, 80, -1);
    gtk_widget_set_size_request(cancel, 80, -1);
    g_signal_connect(ok, "clicked", G_CALLBACK(OnSheetOk), this);
    g_signal_connect(cancel, "clicked", G_CALLBACK(OnSheetCancel), this);
    // These buttons have no control in the model and so no Widget. They call the host's pressOk
    // and pressCancel directly and are remembered only for ScreenRectOf.
    okButton_ = ok;
    cancelButton_ = cancel;
    gtk_container_add(GTK_CONTAINER(buttons), ok);
    gtk_container_add(GTK_CONTAINER(buttons), cancel);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    return css;
  }

  void BuildMessageBox() {
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 12);
    gtk_container_set_border_width(GTK_CONTAINER(box), 12);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 12);
    gtk_box_pack_start(GTK_BOX(row),
                       gtk_image_new_from_icon_name("dialog-warning", GTK_ICON_SIZE_DIALOG), FALSE,
                       FALSE, 0);
    GtkWidget* label = gtk_label_new(dialog_.messageText.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 60);
    gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(box), row, TRUE, TRUE, 0);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_CENTER);
    GtkWidget* ok = gtk_button_new_with_label("OK");
    gtk_widget_set_size_request(ok, 80, -1);
    g_signal_connect(ok, "clicked", G_CALLBACK(OnSheetOk), this);
    okButton_ = ok;
    gtk_container_add(GTK_CONTAINER(buttons), ok);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    gtk_container_add(GTK_CONTAINER(window_), box);
    // GTK accepts a widget as the window's default only if it can be one, so this has to come
    // before set_default.
    gtk_widget_set_can_default(ok, TRUE);
    gtk_window_set_default(GTK_WINDOW(window_), ok);
  }

  // --- model -> widgets ---

  Control* ModelOf(Widget& w) { return host->findControl(w.owner, w.id); }

  void SyncShown(Widget& w) {
    Control* c = ModelOf(w);
    // A control the host does not find leaves its widget as it is.
    if (c == nullptr) return;
    gtk_widget_set_visible(w.outer, c->shown);
  }

  // Brings one widget into line with its control. Setting a value makes GTK emit the same signals
  // as a user would, so the flag is up throughout.
  void Sync(Widget& w) {
    Control* c = ModelOf(w);
    if (c == nullptr) return;
    // Sync can run inside a handler that has already raised the flag, as when typed text changes
    // the model. Restoring the old value, rather than clearing it, keeps that handler's protection
    // in place.
    const bool was = syncing_;
    syncing_ = true;
    gtk_widget_set_sensitive(w.outer, c->enabled);
    switch (w.kind) {
      case ControlKind::kStatic:
        if (std::strcmp(gtk_label_get_text(GTK_LABEL(w.inner)), c->text.c_str()) != 0) {
          gtk_label_set_text(GTK_LABEL(w.inner), c->text.c_str());
        }
        break;
      case ControlKind::kPushButton:
      case ControlKind::kCheckBox:
      case ControlKind::kRadioButton:
        gtk_button_set_label(GTK_BUTTON(w.inner), c->text.c_str());
        if (w.kind == ControlKind::kCheckBox) {
          // Any value other than zero shows as checked; there is no third state in the widget.
          gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w.inner), c->check != 0);
        } else if (w.kind == ControlKind::kRadioButton) {
          SyncRadioGroup(w);
        }
        break;
      case ControlKind::kGroupBox:
        gtk_frame_set_label(GTK_FRAME(w.inner), c->text.c_str());
        break;
      case ControlKind::kComboBox: {
        GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(w.inner);
        // Rebuilt in full on each sync. Emptying and refilling changes the active entry on the
        // way, which stays unreported because of the flag; a selection of -1 then shows none.
        gtk_combo_box_text_remove_all(combo);
        for (const ListEntry& e : c->entries) gtk_combo_box_text_append_text(combo, e.text.c_str());
        gtk_combo_box_set_active(GTK_COMBO_BOX(combo), c->selection);
        break;
      }
      case ControlKind::kListBox: {
        // The rows change in place: a row rebuilt loses its selection and focus for a moment,
        // and the list flashes.
        GtkListBox* list = GTK_LIST_BOX(w.inner);
        const bool keyList = (c->source.style & kStyleWantKeys) != 0;
        const int wanted = static_cast<int>(c->entries.size());
        for (int i = 0; i < wanted; ++i) {
          const ListEntry& entry = c->entries[i];
          GtkListBoxRow* row = gtk_list_box_get_row_at_index(list, i);
          // No row at this index means the list is shorter than the model, so one is appended.
          // SyncRow then fills new and old rows alike.
          if (row == nullptr) {
            row = GTK_LIST_BOX_ROW(gtk_list_box_row_new());
            gtk_list_box_insert(list, GTK_WIDGET(row), -1);
            // A key list keeps the focus itself, so that every key reaches it.
            if (keyList) gtk_widget_set_can_focus(GTK_WIDGET(row), FALSE);
          }
          SyncRow(row, *c, entry);
        }
        // Each removal moves the next surplus row into the same index, so the index stays fixed.
        // With 3 entries and 5 rows, index 3 is destroyed twice and then is empty.
        while (GtkListBoxRow* extra = gtk_list_box_get_row_at_index(list, wanted)) {
          gtk_widget_destroy(GTK_WIDGET(extra));
        }
        // A selection of -1, or one past the last row, gives null here and clears the list's
        // selection below.
        GtkListBoxRow* row = c->selection >= 0 ? gtk_list_box_get_row_at_index(list, c->selection)
                                               : nullptr;
        if (row != nullptr) {
          if (gtk_list_box_get_selected_row(list) != row) gtk_list_box_select_row(list, row);
        } else if (gtk_list_box_get_selected_row(list) != nullptr) {
          gtk_list_box_unselect_all(list);
        }
        break;
      }
      case ControlKind::kEdit: {
        GtkEntry* entry = GTK_ENTRY(w.inner);
        // Set before the text, because GTK cuts the content to this length; 0 means no limit.
        gtk_entry_set_max_length(entry, c->limit);
        // Setting the text moves the caret to the start, so it is done only when the model
        // differs. After ordinary typing the two are equal and the caret stays.
        if (std::strcmp(gtk_entry_get_text(entry), c->text.c_str()) != 0) {
          gtk_entry_set_text(entry, c->text.c_str());
        }
        break;
      }
      default:
        break;
    }
    gtk_widget_set_visible(w.outer, c->shown);  // last: nothing above may show it again
    syncing_ = was;
  }

  // One row of a list: a label, or a line of labels for a list in columns (SetListColumns),
  // changed only where the entry changed. Each field too long for its width is cut with "…",
  // so the list, and the dialog, keep their size.
  static constexpr int kColumnGap = 6;  // pixels before each column after the first
  static void SyncRow(GtkListBoxRow* row, const Control& c, const ListEntry& entry) {
    std::vector<std::string> fields;
    // The columns describe the fields after the first, so a full row has one field more than there
    // are columns.
    if (c.columns.empty()) {
      fields.push_back(entry.text);
    } else {
      size_t start = 0;
      while (true) {
        const size_t tab = entry.text.find('\t', start);
        // Once there are as many fields as columns, the rest goes into the last one, tabs
        // included. With 2 columns, "a\tb\tc\td" gives "a", "b" and "c\td".
        if (tab == std::string::npos || fields.size() == c.columns.size()) {
          fields.push_back(entry.text.substr(start));
          break;
        }
        fields.push_back(entry.text.substr(start, tab - start));
        start = tab + 1;
      }
    }
    // The labels are not stored anywhere; they are found again from the row's child, which is a
    // single label or a box of them in field order.
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(row));
    std::vector<GtkLabel*> labels;
    if (child != nullptr && GTK_IS_LABEL(child)) {
      labels.push_back(GTK_LABEL(child));
    } else if (child != nullptr && GTK_IS_BOX(child)) {
      GList* children = gtk_container_get_children(GTK_CONTAINER(child));
      for (GList* l = children; l != nullptr; l = l->next) labels.push_back(GTK_LABEL(l->data));
      g_list_free(children);
    }
    if (labels.size() != fields.size()) {  // a new row, or one with other columns
      // A row holds a single child, so the old one must go before another is added.
      if (child != nullptr) gtk_widget_destroy(child);
      labels.clear();
      GtkWidget* line = nullptr;
      if (!c.columns.empty()) {
        line = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
        gtk_container_add(GTK_CONTAINER(row), line);
      }
      for (size_t f = 0; f < fields.size(); ++f) {
        GtkWidget* label = gtk_label_new("");
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        if (line == nullptr) {
          gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
          gtk_container_add(GTK_CONTAINER(row), label);
        } else if (f == 0) {
          // The first field takes what the others leave, and may shrink to nothing.
          gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
          gtk_label_set_width_chars(GTK_LABEL(label), 1);
          gtk_box_pack_start(GTK_BOX(line), label, TRUE, TRUE, 0);
        } else {
          // Its column's width; the last field of a short row also the columns it lacks.
          int chars = c.columns[f - 1].chars;
          int spanned = 0;  // columns it stands for beyond its own, with their gaps
          if (f + 1 == fields.size()) {
            // With columns of 5, 8 and 6 characters and only two fields, the second field gets 5 +
            // 8 + 6 = 19 characters and spans 2 more columns.
            for (size_t k = f; k < c.columns.size(); ++k, ++spanned) chars += c.columns[k].chars;
          }
          // Makes up for the gaps of the missing columns, 2 * 6 = 12 pixels in that example, so
          // the first field ends where it does in a full row.
          gtk_widget_set_margin_end(label, kColumnGap * spanned);
          gtk_label_set_xalign(GTK_LABEL(label), c.columns[f - 1].alignRight ? 1.0f : 0.0f);
          // The same number as least and greatest width fixes the column, so short and long texts
          // line up from row to row.
          gtk_label_set_width_chars(GTK_LABEL(label), chars);
          gtk_label_set_max_width_chars(GTK_LABEL(label), chars);
          gtk_widget_set_margin_start(label, kColumnGap);
          gtk_box_pack_start(GTK_BOX(line), label, FALSE, FALSE, 0);
        }
        labels.push_back(GTK_LABEL(label));
      }
      // Rows can be added long after Show has run, so new ones have to be made visible here.
      gtk_widget_show_all(GTK_WIDGET(row));
    }
    for (size_t f = 0; f < fields.size(); ++f) {
      // New labels start empty and get their text here too; a label whose text is unchanged is
      // left alone.
      if (std::strcmp(gtk_label_get_text(labels[f]), fields[f].c_str()) != 0) {
        gtk_label_set_text(labels[f], fields[f].c_str());
      }
      GtkStyleContext* style = gtk_widget_get_style_context(GTK_WIDGET(labels[f]));
      if (entry.greyed) {
        gtk_style_context_add_class(style, "dim-label");
      } else {
        gtk_style_context_remove_class(style, "dim-label");
      }
    }
    // A greyed row cannot be chosen.
    if (gtk_list_box_row_get_selectable(row) == entry.greyed) {
      gtk_list_box_row_set_selectable(row, !entry.greyed);
      gtk_list_box_row_set_activatable(row, !entry.greyed);
    }
  }

  // Shows the first checked radio button of the group, or none through the hidden member.
  void SyncRadioGroup(Widget& changed) {
    GtkWidget* target = changed.dummyRadio;
    for (Widget* w : widgets_) {
      // Buttons with the same hidden member form one group.
      if (w->kind != ControlKind::kRadioButton || w->dummyRadio != changed.dummyRadio) continue;
      Control* c = ModelOf(*w);
      if (c != nullptr && c->check != 0) {
        target = w->inner;
        break;
      }
    }
    // Switching one button on makes GTK switch the others of the group off. Sync calls this with
    // the flag raised, so none of those changes is reported.
    if (target != nullptr) gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(target), TRUE);
  }

  void FocusNext(Widget& from, bool backward) {
    std::vector<Widget*> chain;
    for (Widget* w : widgets_) {
      Control* c = ModelOf(*w);
      // Only controls on the same page that take Tab and are shown and enabled count, so a
      // disabled control is passed over.
      if (w->owner == from.owner && c != nullptr && (c->source.style & kStyleTabStop) &&
          c->shown && c->enabled) {
        chain.push_back(w);
      }
    }
    if (chain.empty()) return;
    size_t at = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
      if (chain[i] == &from) at = i;
    }
    // Wraps at both ends. Adding the size before subtracting keeps the unsigned index from going
    // below zero: in a chain of 4, going back from 0 gives (0 + 4 - 1) % 4 = 3.
    const size_t next = backward ? (at + chain.size() - 1) % chain.size() : (at + 1) % chain.size();
    gtk_widget_grab_focus(chain[next]->inner);
  }

  // --- widgets -> actions ---

  static gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer self) {
    auto* view = static_cast<GtkDialogView*>(self);
    host->pressCancel(&view->dialog_);
    // TRUE keeps GTK from destroying the window itself. It belongs to the view, whose destructor
    // destroys it.
    return TRUE;
  }

  // GTK gives a key to the toplevel window before the widget with the focus, so TRUE here means
  // that the widget never sees it, and FALSE passes it on.
  static gboolean OnWindowKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* view = static_cast<GtkDialogView*>(self);
    if (event->keyval == GDK_KEY_Escape) {
      host->pressCancel(&view->dialog_);
      return TRUE;
    }
    if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(view->window_));
      if (focus != nullptr && GTK_IS_BUTTON(focus)) return FALSE;  // the button itself
      // Sheets and message boxes have no default button in the model; Enter is their OK. A plain
      // dialog clicks its first push button with the default style, and falls back to OK if it has
      // none.
      if (view->dialog_.kind != DialogKind::kPlain) {
        host->pressOk(&view->dialog_);
        return TRUE;
      }
      for (const Control& c : view->dialog_.controls) {
        if (c.source.kind == ControlKind::kPushButton && (c.source.style & kStyleDefault)) {
          host->click(&view->dialog_, c.source.id);
          return TRUE;
        }
      }
      host->pressOk(&view->dialog_);
      return TRUE;
    }
    return FALSE;
  }

  static void OnMenu(GtkMenuItem* item, gpointer self) {
    auto* view = static_cast<GtkDialogView*>(self);
    host->chooseMenuItem(&view->dialog_,
                         GPOINTER_TO_INT(g_object_get_data(G_OBJECT(item), "sorumedo-id")));
  }

  static void OnClicked(GtkButton*, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    if (w->view->syncing_) return;
    host->click(w->owner, w->id);
  }

  static void OnToggled(GtkToggleButton* button, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    if (w->view->syncing_) return;
    // A change within a group signals twice, once for the button going off and once for the one
    // going on. Only the latter is the user's choice.
    if (w->kind == ControlKind::kRadioButton && !gtk_toggle_button_get_active(button)) return;
    host->click(w->owner, w->id);
    // The model decides what is shown (a procedure may have changed it back).
    if (Control* c = w->view->ModelOf(*w)) w->view->ControlChanged(*w->owner, *c);
  }

  static void OnComboChanged(GtkComboBox* combo, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    if (w->view->syncing_) return;
    const int index = gtk_combo_box_get_active(combo);
    // -1 means that no entry is active, which is nothing the user could have picked.
    if (index >= 0) host->select(w->owner, w->id, index);
  }

  static void OnRowSelected(GtkListBox*, GtkListBoxRow* row, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    // A null row reports that the selection was cleared, and that is not passed on.
    if (w->view->syncing_ || row == nullptr) return;
    host->select(w->owner, w->id, gtk_list_box_row_get_index(row));
  }

  static gboolean OnListPress(GtkWidget* widget, GdkEventButton* event, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    gtk_widget_grab_focus(widget);
    // GDK sends a double click as an event of its own besides the ordinary presses, so single
    // presses report nothing here.
    if (event->type == GDK_2BUTTON_PRESS) host->doubleClicked(w->owner, w->id);
    // FALSE lets the list go on with the press and select the row, which then arrives through
    // OnRowSelected.
    return FALSE;
  }

  static gboolean OnListKey(GtkWidget*, GdkEventKey* event, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    switch (event->keyval) {
      case GDK_KEY_Tab:
      // Shift with Tab commonly arrives as this keysym, so it counts as backward even if the Shift
      // bit is not looked at.
      case GDK_KEY_ISO_Left_Tab:
      case GDK_KEY_KP_Tab:
        // The next control that takes Tab, in the template's order.
        w->view->FocusNext(*w, event->keyval == GDK_KEY_ISO_Left_Tab ||
                                   (event->state & GDK_SHIFT_MASK) != 0);
        return TRUE;
      case GDK_KEY_Escape:
      case GDK_KEY_Return:
      case GDK_KEY_KP_Enter:
        return FALSE;  // the dialog's keys
      default:
        break;
    }
    const uint32_t vk = VirtualKeyOf(event->keyval);
    if (vk != 0) host->pressKey(w->owner, w->id, vk);
    return TRUE;  // a key list takes every other key
  }

  static void OnEntryChanged(GtkEditable* editable, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    if (w->view->syncing_) return;
    // A copy, because the entry's own buffer may change if the host alters the text during the
    // call.
    const std::string text = gtk_entry_get_text(GTK_ENTRY(editable));
    // The flag does not stop Sync, only the signals it causes: if the host changes the text while
    // handling it, the entry still takes the new text.
    w->view->syncing_ = true;  // keep the caret: the widget already shows the text
    host->typeText(w->owner, w->id, text.c_str());
    w->view->syncing_ = false;
  }

  static gboolean OnFocusIn(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<Widget*>(data);
    if (!w->view->syncing_) {
      // The host may answer setFocus with FocusChanged, which returns at once while this is set.
      w->view->syncing_ = true;
      host->setFocus(w->owner, w->id);
      w->view->syncing_ = false;
    }
    // FALSE lets the widget handle the focus event itself as well.
    return FALSE;
  }

  static void OnFocusChild(GtkContainer*, GtkWidget* child, gpointer data) {
    // A null child means that the focus is leaving the list. OnFocusIn does not use its first two
    // arguments, so null is enough for them.
    if (child != nullptr) OnFocusIn(nullptr, nullptr, data);
  }

  static void OnSwitchPage(GtkNotebook*, GtkWidget*, guint index, gpointer self) {
    auto* view = static_cast<GtkDialogView*>(self);
    // Show and PageChanged turn the page on the model's behalf; only the user's own switch goes to
    // the host.
    if (view->syncing_) return;
    host->showPage(&view->dialog_, static_cast<int32_t>(index));
  }

  static void OnSheetOk(GtkButton*, gpointer self) {
    host->pressOk(&static_cast<GtkDialogView*>(self)->dialog_);
  }

  static void OnSheetCancel(GtkButton*, gpointer self) {
    host->pressCancel(&static_cast<GtkDialogView*>(self)->dialog_);
  }
};

// The id of the timer that RunEvents starts on its first call; GLib never gives out 0, so that
// stands for "not started". One timer serves all views.
guint wakeUp = 0;

// Undoes the cast in CreateView. The host knows a view only as an opaque pointer.
GtkDialogView* ViewOf(SorumedoDialogView* view) { return reinterpret_cast<GtkDialogView*>(view); }

// The GTK thread is the caller's (the loader calls this on the main thread only).
bool Start() {
  // Each dialog window sets its own class (WM_CLASS "sorumedo", "sorumedo", as the game's
  // window has), so the desktop groups them under the menu entry's StartupWMClass.
  g_set_prgname("sorumedo");
  // Unlike gtk_init, this returns false when no display can be opened, rather than ending the
  // program. It also sets the whole locale, so LC_NUMERIC can be put back only after it.
  const bool started = gtk_init_check(nullptr, nullptr) != FALSE;
  // GTK takes the user's locale for its texts and input methods; numbers stay as the game
  // writes and reads them everywhere else.
  std::setlocale(LC_NUMERIC, "C");
  return started;
}

// Every window made from now on (the launcher, its sheets, the connection dialog, the message
// boxes) shows the game's icon, not the generic one.
void SetDefaultIcon() {
  if (defaultIconSet || iconPng.empty()) return;
  // Set before decoding, so a picture that cannot be read is tried once and not again for every
  // window, until the host hands over a new one.
  defaultIconSet = true;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  // The loader is closed even if the write failed, as it must be before it is released; the
  // picture is used only if both steps worked.
  const bool read = gdk_pixbuf_loader_write(loader, iconPng.data(), iconPng.size(), nullptr);
  if (gdk_pixbuf_loader_close(loader, nullptr) && read) {
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(pixbuf);
  }
  g_object_unref(loader);
}

SorumedoDialogView* CreateView(Dialog* dialog) {
  // Comes before the view, since the default icon is meant for the window that Build is about to
  // make.
  SetDefaultIcon();
  auto* view = new GtkDialogView(*dialog);
  if (!view->Build()) {
    delete view;
    return nullptr;
  }
  // The caller now owns the view and gives it back through the table's deleting function.
  return reinterpret_cast<SorumedoDialogView*>(view);
}

void RunEvents() {
  // A steady tick wakes the loop, so timers and the automation hook run while nothing happens.
  if (wakeUp == 0) wakeUp = g_timeout_add(5, [](gpointer) -> gboolean { return TRUE; }, nullptr);
  // Runs one round of the main loop and waits if nothing is ready. The timer limits that wait to
  // about 5 milliseconds, so the caller regains control regularly.
  g_main_context_iteration(nullptr, TRUE);
}

// The entries are matched by position, so their order must follow the struct in
// dialogs_module_abi.h. The two sizes are included because views read Dialog and Control directly,
// which works only if both sides lay them out alike. The lambdas capture nothing and so convert to
// plain function pointers.
const SorumedoDialogsModule kModule = {
    SORUMEDO_DIALOGS_MODULE_VERSION,
    sizeof(Dialog),
    sizeof(Control),
    Start,
    CreateView,
    [](SorumedoDialogView* view) { delete ViewOf(view); },
    [](SorumedoDialogView* view) { ViewOf(view)->Show(); },
    [](SorumedoDialogView* view, Dialog* owner, Control* control) {
      ViewOf(view)->ControlChanged(*owner, *control);
    },
    [](SorumedoDialogView* view, Dialog* owner, int32_t id) {
      ViewOf(view)->FocusChanged(*owner, id);
    },
    [](SorumedoDialogView* view, int32_t index) { ViewOf(view)->PageChanged(index); },
    [](SorumedoDialogView* view) { return ViewOf(view)->NativeWindow(); },
    [](SorumedoDialogView* view, Dialog* owner, int32_t id, ScreenRect* rect) {
      return ViewOf(view)->ScreenRectOf(*owner, id, rect);
    },
    [](SorumedoDialogView* view, ScreenRect* rect) { return ViewOf(view)->WindowRect(rect); },
    RunEvents,
    [](const uint8_t* png, size_t size) {
      // Copies the bytes, so the caller need not keep its own. Clearing the flag makes the next
      // CreateView decode the new picture.
      iconPng.assign(png, png + size);
      defaultIconSet = false;
    },
};

}  // namespace
}  // namespace sorumedo

// The module's exported entry, with a C name so that it can be looked up by plain name.
extern "C" __attribute__((visibility("default"))) const SorumedoDialogsModule*
sorumedo_dialogs_module(const SorumedoDialogsHost* host) {
  // The version is checked before any other member is read, since another version may arrange the
  // table differently. Null tells the caller that this module cannot be used.
  if (host == nullptr || host->version != SORUMEDO_DIALOGS_MODULE_VERSION) return nullptr;
  // The qualified name is needed because the parameter hides the variable. The host table is kept
  // by pointer and must stay valid as long as the module is in use.
  sorumedo::host = host;
  return &sorumedo::kModule;
}
