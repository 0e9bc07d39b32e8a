// The player's window, through SDL2: each frame converted to the window's
// pixels and scaled by nearest neighbour, letterboxed on black.
#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/pixel.h"
#include "view/play.h"
#include "view/x_errors.h"

namespace zoetra::view {

namespace {

struct SdlVideo {
  XErrorFilter x_errors;  // first made, last gone: SDL_Quit may meet a late error
  bool started = false;
  ~SdlVideo() {
    if (started) SDL_Quit();
  }
};
struct WindowDeleter {
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
};

WindowResult fail(const Streams& streams, const std::string& message) {
  print_line(streams.err, message);
  return {kExitFailure, {}};
}

bool env_set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// SDL turns SIGINT and SIGTERM into a request to quit; a hang-up or SIGQUIT
// ends playback the same way while the window is open.
volatile sig_atomic_t g_quit_signal = 0;

extern "C" void note_quit_signal(int) {
  g_quit_signal = 1;
}

class QuitSignals {
 public:
  QuitSignals() {
    g_quit_signal = 0;
    for (std::size_t k = 0; k < kSignals.size(); ++k) {
      ::sigaction(kSignals[k], nullptr, &previous_[k]);
      if (previous_[k].sa_handler == SIG_IGN) continue;  // nohup: stays ignored
      struct sigaction action {};
      action.sa_handler = note_quit_signal;
      ::sigemptyset(&action.sa_mask);
      ::sigaction(kSignals[k], &action, nullptr);
    }
  }
  ~QuitSignals() {
    for (std::size_t k = 0; k < kSignals.size(); ++k) {
      ::sigaction(kSignals[k], &previous_[k], nullptr);
    }
  }
  QuitSignals(const QuitSignals&) = delete;
  QuitSignals& operator=(const QuitSignals&) = delete;
  static bool came() { return g_quit_signal != 0; }

 private:
  static constexpr std::array<int, 2> kSignals = {SIGHUP, SIGQUIT};
  std::array<struct sigaction, kSignals.size()> previous_{};
};

// When the process has only a few descriptors left, a window system cannot
// be reached for that reason alone: the message says so rather than blame
// the server.
std::string descriptor_shortage() {
  constexpr int kEnough = 8;  // what a connection to the server and SDL take
  std::array<int, kEnough> opened{};
  int got = 0;
  while (got < kEnough &&
         (opened[static_cast<std::size_t>(got)] = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0) {
    ++got;
  }
  for (int k = 0; k < got; ++k) ::close(opened[static_cast<std::size_t>(k)]);
  if (got == kEnough) return {};
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  return "no display to play in: too few file descriptors are free (the limit is " +
         std::to_string(limit.rlim_cur) + "; see ulimit -n)";
}

// Empty when a window system answered; else why there is none.
std::string start_video(SdlVideo& video) {
  // Drivers the user asks for by name are taken as they are, even those
  // that draw into nothing.
  const bool chosen = env_set("SDL_VIDEODRIVER");
  if (!chosen && !env_set("DISPLAY") && !env_set("WAYLAND_DISPLAY")) {
    return "no display to play in: DISPLAY is not set";
  }
  const char* display = std::getenv("DISPLAY");
  // With only an X display named, X is the one to try: SDL's other drivers
  // would either complain on the way or draw into nothing.
  const bool x_only = !chosen && !env_set("WAYLAND_DISPLAY");
  if (x_only) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    if (std::string shortage = descriptor_shortage(); !shortage.empty()) return shortage;
    if (x_only) {
      return std::string("no display to play in: cannot reach the X server at DISPLAY=") + display;
    }
    return std::string("no display to play in: ") + SDL_GetError();
  }
  video.started = true;
  const char* driver = SDL_GetCurrentVideoDriver();
  const std::string_view name = driver != nullptr ? driver : "";
  if (!chosen && (name == "offscreen" || name == "dummy")) {
    return "no display to play in: no window system answered" +
           (display != nullptr && *display != '\0' ? std::string(" at DISPLAY=") + display
                                                   : std::string());
  }
  return {};
}

// Draws frames straight into the window's own image, converting and
// scaling in one pass: no texture to fill and copy again. A picture shown
// at another shape than its own (share/aspect.h) is drawn at the size it
// takes in the window through the area filter instead.
class Screen {
 public:
  // A picture larger than this is painted whole each time rather than
  // copied to compare the next with: the frame cursor holds the one alone.
  static constexpr std::size_t kMostCopied = std::size_t{16} << 20;

  Screen(SDL_Window* window, int width, int height, Size shown)
      : window_(window), width_(width), height_(height), shown_(shown) {}

  // `whole` repaints the black around the picture too (after a resize or
  // when the window was uncovered).
  bool draw(const anim::FrameImage& picture, bool whole) {
    SDL_Surface* surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return false;
    SDL_Surface* target = surface;
    if (surface->format->BytesPerPixel != 4) {
      // A display of other than 32-bit pixels: draw at 32 bits, let SDL convert.
      if (!staging_ || staging_->w != surface->w || staging_->h != surface->h) {
        staging_.reset(
            SDL_CreateRGBSurfaceWithFormat(0, surface->w, surface->h, 32, SDL_PIXELFORMAT_RGB888));
        if (!staging_) return false;
        whole = true;
      }
      target = staging_.get();
    }
    if (target->format->format != table_format_) {
      for (std::uint32_t p = 0; p < table_.size(); ++p) {
        const auto v = static_cast<HiColor>(p);
        table_[p] = SDL_MapRGB(target->format, expand5(red_of(v)), expand5(green_of(v)),
                               expand5(blue_of(v)));
      }
      table_format_ = target->format->format;
      whole = true;
    }
    if (picture.kind() == anim::ImageKind::indexed &&
        (whole || !painted_palette_ || picture.palette() != *painted_palette_)) {
      for (std::size_t i = 0; i < palette_table_.size(); ++i) {
        const anim::Rgb c = picture.palette()[i];
        palette_table_[i] = SDL_MapRGB(target->format, c.red, c.green, c.blue);
      }
      whole = true;
    }
    const Rect fit = share::fit_frame(target->w, target->h, shown_.width, shown_.height);
    if (!(fit == fit_)) {
      fit_ = fit;
      // Nearest neighbour, each target pixel taking the source pixel under
      // its centre.
      columns_.resize(static_cast<std::size_t>(fit.width));
      for (int x = 0; x < fit.width; ++x) {
        columns_[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(
            (std::int64_t{2} * x + 1) * width_ / (std::int64_t{2} * fit.width));
      }
      whole = true;
    }
    if (surface != surface_) {
      surface_ = surface;
      whole = true;
    }
    if (!painted_palette_) {
      // A large picture is not copied: every row of it is painted each time.
      const std::size_t bytes = picture.pixel_count() * (picture.holds_words() ? 2 : 1);
      if (bytes <= kMostCopied) painted_ = std::make_unique<anim::FrameImage>(picture);
      whole = true;
    }
    if (whole) SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    Rows rows;
    if (stretched()) {
      rows = paint_stretched(picture, target, whole);
    } else if (picture.kind() == anim::ImageKind::indexed) {
      rows = paint(picture.indices(), painted_ ? painted_->indices() : std::span<std::uint8_t>{},
                   palette_table_.data(), 0xFFu, target, whole);
    } else {
      rows = paint(picture.words(), painted_ ? painted_->words() : std::span<HiColor>{},
                   table_.data(), 0x7FFFu, target, whole);
    }
    painted_palette_ = picture.palette();
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (target != surface && SDL_BlitSurface(target, nullptr, surface, nullptr) != 0) return false;
    if (whole) return SDL_UpdateWindowSurface(window_) == 0;
    if (rows.first == rows.end) return true;
    const SDL_Rect rect{fit.x, fit.y + rows.first, fit.width, rows.end - rows.first};
    return SDL_UpdateWindowSurfaceRects(window_, &rect, 1) == 0;
  }

  void set_scale(int scale) {
    if (fullscreen_) leave_fullscreen();
    SDL_SetWindowSize(window_, shown_.width * scale, shown_.height * scale);
  }
  void toggle_fullscreen() {
    if (fullscreen_) {
      leave_fullscreen();
    } else {
      enter_fullscreen();
    }
  }
  void enter_fullscreen() {
    SDL_GetWindowPosition(window_, &windowed_.x, &windowed_.y);
    SDL_GetWindowSize(window_, &windowed_.w, &windowed_.h);
    // The window covers the screen first: with no window manager (a bare X
    // server) nobody else would make it so.
    SDL_Rect screen{};
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &screen) == 0) {
      SDL_SetWindowPosition(window_, screen.x, screen.y);
      SDL_SetWindowSize(window_, screen.w, screen.h);
    }
    SDL_SetWindowFullscreen(window_, SDL_WINDOW_FULLSCREEN_DESKTOP);
    fullscreen_ = true;
  }

 private:
  struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  };

  void leave_fullscreen() {
    SDL_SetWindowFullscreen(window_, 0);
    SDL_SetWindowSize(window_, windowed_.w, windowed_.h);
    SDL_SetWindowPosition(window_, windowed_.x, windowed_.y);
    fullscreen_ = false;
  }

  struct Rows {
    int first = 0;
    int end = 0;
  };

  bool stretched() const { return shown_.width != width_ || shown_.height != height_; }

  // Paints the picture drawn at the size it takes in the window, the rows
  // that differ from those painted before (all of them when `whole`);
  // returns the target rows painted.
  Rows paint_stretched(const anim::FrameImage& picture, SDL_Surface* target, bool whole) {
    if (!stretch_ || stretch_->out_width() != fit_.width || stretch_->out_height() != fit_.height) {
      stretch_.emplace(width_, height_, fit_.width, fit_.height);
      stretched_rows_.assign(
          static_cast<std::size_t>(fit_.width) * static_cast<std::size_t>(fit_.height), 0);
      whole = true;
    }
    const SDL_PixelFormat& format = *target->format;
    const auto component = [](std::uint8_t value, Uint8 loss, Uint8 shift) {
      return static_cast<std::uint32_t>(value >> loss) << shift;
    };
    Rows rows{fit_.height, 0};
    const auto width = static_cast<std::size_t>(fit_.width);
    row_.resize(width);
    stretch_->rows(picture, [&](int y, const std::uint8_t* rgbx) {
      for (std::size_t x = 0; x < width; ++x, rgbx += 4) {
        row_[x] = component(rgbx[0], format.Rloss, format.Rshift) |
                  component(rgbx[1], format.Gloss, format.Gshift) |
                  component(rgbx[2], format.Bloss, format.Bshift) | format.Amask;
      }
      std::uint32_t* before = stretched_rows_.data() + static_cast<std::size_t>(y) * width;
      if (!whole && std::memcmp(before, row_.data(), width * 4) == 0) return;
      std::memcpy(before, row_.data(), width * 4);
      auto* to = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target->pixels) +
                                                  static_cast<std::ptrdiff_t>(fit_.y + y) *
                                                      target->pitch) +
                 fit_.x;
      std::memcpy(to, row_.data(), width * 4);
      rows.first = std::min(rows.first, y);
      rows.end = std::max(rows.end, y + 1);
    });
    if (rows.first > rows.end) rows.first = rows.end;
    return rows;
  }

  // Paints the rows of the picture whose source rows differ from the frame
  // painted before, `painted` (all of them when `whole`, or when nothing
  // was kept of it); returns the target rows painted. Most frames change a
  // small part of the picture, and writing into the shared image is what
  // costs. `table` turns a stored value (masked with `mask`) into a target
  // pixel.
  template <typename Value>
  Rows paint(std::span<const Value> picture, std::span<Value> painted, const std::uint32_t* table,
             unsigned mask, SDL_Surface* target, bool whole) {
    Rows rows{fit_.height, 0};
    auto* base = static_cast<std::uint8_t*>(target->pixels);
    const auto row_at = [&](int y) {
      return reinterpret_cast<std::uint32_t*>(base +
                                              static_cast<std::ptrdiff_t>(y) * target->pitch) +
             fit_.x;
    };
    const auto width = static_cast<std::size_t>(width_);
    row_.resize(width);
    int last_source = -1;
    bool changed = false;
    for (int y = 0; y < fit_.height; ++y) {
      std::uint32_t* to = row_at(fit_.y + y);
      const int source =
          static_cast<int>((std::int64_t{2} * y + 1) * height_ / (std::int64_t{2} * fit_.height));
      if (source == last_source) {
        if (changed) {
          std::memcpy(to, row_at(fit_.y + y - 1), static_cast<std::size_t>(fit_.width) * 4);
          rows.end = y + 1;
        }
        continue;
      }
      last_source = source;
      const Value* from = picture.data() + static_cast<std::size_t>(source) * width;
      Value* before =
          painted.empty() ? nullptr : painted.data() + static_cast<std::size_t>(source) * width;
      const bool every = whole || before == nullptr;
      changed = every || std::memcmp(from, before, width * sizeof(Value)) != 0;
      if (!changed) continue;
      rows.first = std::min(rows.first, y);
      rows.end = std::max(rows.end, y + 1);
      if (fit_.width == width_) {
        for (std::size_t x = 0; x < width; ++x) {
          if (every || from[x] != before[x]) to[x] = table[from[x] & mask];
        }
        if (before != nullptr) std::memcpy(before, from, width * sizeof(Value));
        continue;
      }
      if (before != nullptr) std::memcpy(before, from, width * sizeof(Value));
      for (std::size_t x = 0; x < width; ++x) row_[x] = table[from[x] & mask];
      if (fit_.width % width_ == 0) {
        const int times = fit_.width / width_;
        for (std::size_t x = 0; x < width; ++x) {
          const std::uint32_t value = row_[x];
          for (int k = 0; k < times; ++k) *to++ = value;
        }
      } else {
        for (int x = 0; x < fit_.width; ++x) {
          to[x] = row_[columns_[static_cast<std::size_t>(x)]];
        }
      }
    }
    if (rows.first > rows.end) rows.first = rows.end;
    return rows;
  }

  SDL_Window* window_;
  int width_;  // of the pictures
  int height_;
  Size shown_;                                    // their shape on the screen
  std::optional<share::FrameStretch> stretch_;    // to the size they take in the window
  std::vector<std::uint32_t> stretched_rows_;     // what it painted last
  SDL_Surface* surface_ = nullptr;                // the window's image painted last
  std::unique_ptr<anim::FrameImage> painted_;     // the frame it shows, unless large
  std::optional<anim::Palette> painted_palette_;  // its palette
  bool fullscreen_ = false;
  SDL_Rect windowed_{};                        // where the window was before it filled the screen
  std::array<std::uint32_t, 0x8000> table_{};  // pixel word (bit 15 not shown) to target pixel
  std::array<std::uint32_t, 256> palette_table_{};  // palette index to target pixel
  Uint32 table_format_ = SDL_PIXELFORMAT_UNKNOWN;
  Rect fit_{};
  std::vector<std::uint32_t> columns_;  // source column of each target column
  std::vector<std::uint32_t> row_;      // the source row converted
  std::unique_ptr<SDL_Surface, SurfaceDeleter> staging_;
};

enum class Key { none, pause, forward, back, home, faster, slower, fullscreen, scale, quit };

Key key_of(const SDL_Keysym& key, int* scale) {
  switch (key.sym) {
    case SDLK_SPACE:
      return Key::pause;
    case SDLK_RIGHT:
    case SDLK_PERIOD:
      return Key::forward;
    case SDLK_LEFT:
    case SDLK_COMMA:
      return Key::back;
    case SDLK_HOME:
      return Key::home;
    case SDLK_PLUS:
    case SDLK_EQUALS:  // + is shifted = on most layouts
    case SDLK_KP_PLUS:
      return Key::faster;
    case SDLK_MINUS:
    case SDLK_KP_MINUS:
      return Key::slower;
    case SDLK_f:
    case SDLK_F11:
      return Key::fullscreen;
    case SDLK_q:
    case SDLK_ESCAPE:
      return Key::quit;
    default:
      break;
  }
  if (key.sym >= SDLK_1 && key.sym <= SDLK_8) {
    *scale = key.sym - SDLK_0;
    return Key::scale;
  }
  return Key::none;
}

// Waits, a moment at most, until the window is on the screen (and covers
// it, for full screen), so that playback does not start with a frame drawn
// twice; the window's events so far are taken.
void settle(SDL_Window* window, bool fullscreen) {
  SDL_Rect bounds{};
  if (fullscreen) SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window)), &bounds);
  bool exposed = false;
  for (int i = 0; i < 100; ++i) {
    SDL_PumpEvents();
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1) {
      exposed = exposed || event.window.event == SDL_WINDOWEVENT_EXPOSED;
    }
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    if (exposed && (!fullscreen || (width == bounds.w && height == bounds.h))) return;
    SDL_Delay(2);
  }
}

// The window's first size: the picture at the scale asked for, or at the
// largest whose window fits the display; a picture larger than the display
// is shown smaller, in a window that fits it with the picture's shape.
Size window_size(const WindowOptions& options, Size shape) {
  int scale = options.scale.value_or(0);
  SDL_Rect usable{};
  const bool bounded = SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0;
  if (scale == 0) {
    scale = 1;
    if (bounded) {
      scale =
          std::max(1, std::min({usable.w / shape.width, usable.h / shape.height, kMaxPlayScale}));
    }
    if (bounded && (shape.width > usable.w || shape.height > usable.h)) {
      const Rect fit = share::fit_frame(usable.w, usable.h, shape.width, shape.height);
      return {fit.width, fit.height};
    }
  }
  return {shape.width * scale, shape.height * scale};
}

// Milliseconds since the clock was made.
class Clock {
 public:
  Clock()
      : ticks_per_second_(SDL_GetPerformanceFrequency()), started_(SDL_GetPerformanceCounter()) {}
  double now() const {
    return static_cast<double>(SDL_GetPerformanceCounter() - started_) * 1000.0 /
           static_cast<double>(ticks_per_second_);
  }

 private:
  Uint64 ticks_per_second_;
  Uint64 started_;
};

// While playing fast the title follows at most 20 times a second: each
// change is a message to the window system and a redrawn title bar.
class TitleBar {
 public:
  void show(SDL_Window* window, std::string next, bool paused, double now) {
    if (next == title_ || (!paused && now - shown_at_ < kInterval)) return;
    title_ = std::move(next);
    shown_at_ = now;
    SDL_SetWindowTitle(window, title_.c_str());
  }

 private:
  static constexpr double kInterval = 50;  // ms
  std::string title_;
  double shown_at_ = -kInterval;
};

// Does what a key asks of the playback or the screen; false for a key that
// ends the program.
bool follow_key(const SDL_Keysym& keysym, share::Playback& playback, Screen& screen,
                const Clock& clock) {
  int new_scale = 0;
  switch (key_of(keysym, &new_scale)) {
    case Key::pause:
      playback.toggle_pause(clock.now());
      break;
    case Key::forward:
      playback.step_forward();
      break;
    case Key::back:
      playback.step_back();
      break;
    case Key::home:
      playback.home(clock.now());
      break;
    case Key::faster:
      playback.faster(clock.now());
      break;
    case Key::slower:
      playback.slower(clock.now());
      break;
    case Key::fullscreen:
      screen.toggle_fullscreen();
      break;
    case Key::scale:
      screen.set_scale(new_scale);
      break;
    case Key::quit:
      return false;
    case Key::none:
      break;
  }
  return true;
}

// Waits for the next frame's time or an event, whichever comes first, and
// at most kSignalLook so that the quit signals are looked at; then follows
// every event that came. Sets `whole` when the window must be drawn whole
// again; false when an event ends the program.
bool follow_events(share::Playback& playback, Screen& screen, const Clock& clock, bool& whole) {
  constexpr double kSignalLook = 50;  // ms
  SDL_Event event;
  const double now = clock.now();
  const double wait = std::min(playback.next_due().value_or(now + kSignalLook) - now, kSignalLook);
  bool have_event = wait >= 1.0 ? SDL_WaitEventTimeout(&event, static_cast<int>(wait)) != 0
                                : SDL_PollEvent(&event) != 0;
  for (; have_event; have_event = SDL_PollEvent(&event) != 0) {
    if (event.type == SDL_QUIT) return false;
    if (event.type == SDL_WINDOWEVENT) {
      whole = whole || event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED;
      continue;
    }
    if (event.type == SDL_KEYDOWN && !follow_key(event.key.keysym, playback, screen, clock)) {
      return false;
    }
  }
  return true;
}

}  // namespace

bool player_built() {
  return true;
}

WindowResult play_in_window(anim::FrameCursor& cursor, const share::PlaybackSettings& settings,
                            const WindowOptions& options, const Streams& streams) {
  SdlVideo video;
  if (std::string why = start_video(video); !why.empty()) return fail(streams, why);
  const QuitSignals quit_signals;

  const int width = cursor.header().width;
  const int height = cursor.header().height;
  const Size shape = share::shown_size(width, height, options.aspect);
  const Size size = window_size(options, shape);
  // The window's image in shared memory rather than an OpenGL texture: for
  // one picture a frame this is the faster way, and with Mesa's software
  // OpenGL many times so. The user may still choose otherwise.
  SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  const std::unique_ptr<SDL_Window, WindowDeleter> window(
      SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                       size.width, size.height, SDL_WINDOW_RESIZABLE));
  if (!window) return fail(streams, std::string("cannot open a window: ") + SDL_GetError());
  Screen screen(window.get(), width, height, shape);
  if (options.fullscreen) screen.enter_fullscreen();
  settle(window.get(), options.fullscreen);
  // The first frame goes up before the clock starts: opening the window
  // takes longer than a frame's slot.
  if (!screen.draw(cursor.seek(settings.start), true)) {
    return fail(streams, std::string("cannot draw in the window: ") + SDL_GetError());
  }
  WindowResult result;
  result.stats.shown = 1;
  std::size_t shown = settings.start;
  TitleBar title;
  bool whole = false;

  const Clock clock;
  share::Playback playback(settings, clock.now());
  for (;;) {
    if (QuitSignals::came()) break;
    const share::Playback::Tick tick = playback.advance(clock.now());
    if (tick.finished) break;
    if (tick.frame != shown || whole) {
      if (!screen.draw(cursor.seek(tick.frame), whole)) {
        return fail(streams, std::string("cannot draw in the window: ") + SDL_GetError());
      }
      if (tick.frame != shown) ++result.stats.shown;
      shown = tick.frame;
      whole = false;
    }
    title.show(window.get(), window_title(options.title, shown, cursor.frames(), playback.paused()),
               playback.paused(), clock.now());
    if (!follow_events(playback, screen, clock, whole)) break;
  }
  result.stats.seconds = clock.now() / 1000.0;
  result.stats.late = playback.late();
  return result;
}

}  // namespace zoetra::view
