// glib's headers use names that Qt's keywords would rewrite, so they come first.
#include <atspi/atspi.h>

#include "platform/linux/AtspiAccessibility.h"

#include "platform/linux/AccessibilityBus.h"
#include "platform/linux/AtspiThread.h"
#include "platform/linux/X11Workspace.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
#include <atomic>
#include <limits>
#include <type_traits>

namespace talvoren {

namespace {

// In milliseconds: the time-out of a single AT-SPI call, and the one an application's element
// starts with until setMessagingTimeout changes it.
constexpr int defaultTimeoutMs = 250;
// Finding an application asks the registry and the bus for each one's process.
constexpr int applicationSearchMs = 4 * defaultTimeoutMs;
// Bounds what one children() read may fetch; lists that long are data, not layout.
constexpr int maxChildren = 1000;
// Bounds the search for the focused element, which AT-SPI offers no direct read for.
constexpr int maxFocusSearch = 2000;

// Owns the GError of one call. The overloaded `&` lets `&error` go straight to libatspi as a
// GError**. GLib wants that slot null when a call begins, so each call that may follow a failed
// one gets an Error of its own; loops declare theirs inside the body.
struct Error {
    GError* error = nullptr;
    ~Error() { g_clear_error(&error); }
    GError** operator&() { return &error; }
    bool failed() const { return error != nullptr; }
};

// Drops one GObject reference, so a Ref must only be given a pointer whose reference the caller
// owns.
template <typename T> struct Unref {
    void operator()(T* object) const {
        if (object) g_object_unref(object);
    }
};
template <typename T> using Ref = std::unique_ptr<T, Unref<T>>;

// Takes ownership of `raw` and frees it on both paths. Callers fill `error` in the same argument
// list; since it is passed by reference and looked at only in the body, the call has finished by
// then. An empty string stays an empty QString, while a failure or a null gives none.
std::optional<QString> takeString(gchar* raw, const Error& error) {
    if (error.failed() || !raw) {
        g_free(raw);
        return std::nullopt;
    }
    QString out = QString::fromUtf8(raw);
    g_free(raw);
    return out;
}

// A state set that cannot be had counts as the state being absent.
bool hasState(AtspiAccessible* accessible, AtspiStateType state) {
    Ref<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), state);
}

// AT-SPI offsets count characters (code points); the program counts UTF-16 code units.
int codePoints(QStringView text) {
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A surrogate pair is two UTF-16 units but one character: "a", an emoji and "b" make 4
        // units and count as 3. A lone surrogate counts as one, so text cut in the middle of a
        // pair still counts that character.
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
        ++count;
    }
    return count;
}

// Translates AT-SPI roles into the AX names the rest of the program compares against. The
// entry-like roles need a state look-up as well, so this belongs on the AT-SPI thread. Password
// fields and terminals share their names with ordinary text fields here; AtspiNode::subrole tells
// them apart.
QString roleName(AtspiRole role, AtspiAccessible* accessible) {
    switch (role) {
    case ATSPI_ROLE_ENTRY:
    case ATSPI_ROLE_TEXT:
    case ATSPI_ROLE_PASSWORD_TEXT:
    case ATSPI_ROLE_SPIN_BUTTON:
        // Toolkits mark multi-line editors; single-line ones often carry no mark at all.
        return hasState(accessible, ATSPI_STATE_MULTI_LINE) ? QStringLiteral("AXTextArea")
                                                            : QStringLiteral("AXTextField");
    case ATSPI_ROLE_TERMINAL:
    case ATSPI_ROLE_DOCUMENT_TEXT:
    case ATSPI_ROLE_DOCUMENT_EMAIL:
        return QStringLiteral("AXTextArea");
    case ATSPI_ROLE_COMBO_BOX:
        return QStringLiteral("AXComboBox");
    case ATSPI_ROLE_DOCUMENT_WEB:
    case ATSPI_ROLE_DOCUMENT_FRAME:
        return QStringLiteral("AXWebArea");
    case ATSPI_ROLE_LABEL:
    case ATSPI_ROLE_STATIC:
    case ATSPI_ROLE_PARAGRAPH:
    case ATSPI_ROLE_CAPTION:
    case ATSPI_ROLE_ACCELERATOR_LABEL:
        return QStringLiteral("AXStaticText");
    case ATSPI_ROLE_HEADING:
        return QStringLiteral("AXHeading");
    case ATSPI_ROLE_PUSH_BUTTON:
    case ATSPI_ROLE_TOGGLE_BUTTON:
    case ATSPI_ROLE_PUSH_BUTTON_MENU:
        return QStringLiteral("AXButton");
    case ATSPI_ROLE_CHECK_BOX:
        return QStringLiteral("AXCheckBox");
    case ATSPI_ROLE_RADIO_BUTTON:
        return QStringLiteral("AXRadioButton");
    case ATSPI_ROLE_IMAGE:
    case ATSPI_ROLE_ICON:
    case ATSPI_ROLE_ANIMATION:
        return QStringLiteral("AXImage");
    case ATSPI_ROLE_MENU_BAR:
        return QStringLiteral("AXMenuBar");
    case ATSPI_ROLE_TOOL_BAR:
        return QStringLiteral("AXToolbar");
    case ATSPI_ROLE_FRAME:
    case ATSPI_ROLE_WINDOW:
    case ATSPI_ROLE_DIALOG:
        return QStringLiteral("AXWindow");
    case ATSPI_ROLE_APPLICATION:
        return QStringLiteral("AXApplication");
    case ATSPI_ROLE_LIST:
    case ATSPI_ROLE_LIST_BOX:
        return QStringLiteral("AXList");
    case ATSPI_ROLE_TABLE:
    case ATSPI_ROLE_TREE_TABLE:
        return QStringLiteral("AXTable");
    case ATSPI_ROLE_TREE:
        return QStringLiteral("AXOutline");
    case ATSPI_ROLE_LINK:
        return QStringLiteral("AXLink");
    case ATSPI_ROLE_MENU:
    case ATSPI_ROLE_POPUP_MENU:
        return QStringLiteral("AXMenu");
    case ATSPI_ROLE_MENU_ITEM:
    case ATSPI_ROLE_CHECK_MENU_ITEM:
    case ATSPI_ROLE_RADIO_MENU_ITEM:
        return QStringLiteral("AXMenuItem");
    case ATSPI_ROLE_SCROLL_PANE:
    case ATSPI_ROLE_VIEWPORT:
        return QStringLiteral("AXScrollArea");
    case ATSPI_ROLE_SCROLL_BAR:
        return QStringLiteral("AXScrollBar");
    case ATSPI_ROLE_SLIDER:
        return QStringLiteral("AXSlider");
    case ATSPI_ROLE_PAGE_TAB_LIST:
        return QStringLiteral("AXTabGroup");
    case ATSPI_ROLE_UNKNOWN:
    case ATSPI_ROLE_INVALID:
        return QStringLiteral("AXUnknown");
    // Roles without a counterpart above count as plain containers, which is kept distinct from a
    // role the application itself calls unknown or invalid.
    default:
        return QStringLiteral("AXGroup");
    }
}

// An application without an accessibility tree: the window manager still knows its window title.
class WindowOnlyElement final : public AccessibleElement {
public:
    // One class plays both the application and its window; `application` says which. The workspace
    // is held by reference and must outlive the element.
    WindowOnlyElement(qint64 pid, bool application, X11Workspace& workspace)
        : m_pid(pid), m_application(application), m_workspace(workspace) {}

    // No message is ever sent to the application from here, so there is nothing to time.
    void setMessagingTimeout(double) override {}
    std::optional<QString> role() const override {
        return m_application ? QStringLiteral("AXApplication") : QStringLiteral("AXWindow");
    }
    std::optional<QString> subrole() const override { return std::nullopt; }
    std::optional<QString> title() const override {
        // Read afresh each time, so a window element has a title only while its process owns the
        // active window.
        return m_application ? std::nullopt : m_workspace.activeWindowTitle(m_pid);
    }
    std::optional<QString> value() const override { return std::nullopt; }
    std::optional<QString> elementDescription() const override { return std::nullopt; }
    std::optional<QString> selectedText() const override { return std::nullopt; }
    std::optional<TextRange> selectedTextRange() const override { return std::nullopt; }
    std::optional<QString> stringForRange(TextRange) const override { return std::nullopt; }
    std::optional<QRectF> boundsForRange(TextRange) const override { return std::nullopt; }
    bool setSelectedTextRange(TextRange) override { return false; }
    std::optional<QList<std::shared_ptr<AccessibleElement>>> children() const override {
        return std::nullopt;
    }
    std::shared_ptr<AccessibleElement> focusedWindow() const override {
        // A window is offered only while the active window belongs to this process; otherwise the
        // application counts as having none in focus.
        if (!m_application || !m_workspace.activeWindowTitle(m_pid)) return nullptr;
        return std::make_shared<WindowOnlyElement>(m_pid, false, m_workspace);
    }
    std::shared_ptr<AccessibleElement> focusedUIElement() const override { return nullptr; }
    // An application without a tree on the bus may be one waiting for the switch.
    bool enableManualAccessibility() override { return m_application && AccessibilityBus::enable(); }
    // There is no bus name or path to compare, so only the very same object matches; two calls of
    // focusedWindow() give elements that differ.
    bool isSameElement(const AccessibleElement& other) const override { return &other == this; }
    // With no peer on the bus to ask, a running process is taken as an answering one.
    bool answers() const override { return X11Workspace::processRuns(m_pid); }

private:
    qint64 m_pid;
    bool m_application;
    X11Workspace& m_workspace;
};

// One object of another application's tree, read on the AT-SPI thread only.
class AtspiNode {
public:
    // Takes over the caller's reference, which the destructor gives back. The bus name and object
    // path are copied out now so that other threads can read them without touching the libatspi
    // object. Either may stay empty when libatspi has none.
    AtspiNode(AtspiAccessible* adopted) : m_accessible(adopted) {
        const auto* object = reinterpret_cast<const AtspiObject*>(adopted);
        if (object->app && object->app->bus_name) m_busName = QByteArray(object->app->bus_name);
        if (object->path) m_path = QByteArray(object->path);
    }
    ~AtspiNode() { g_object_unref(m_accessible); }
    AtspiNode(const AtspiNode&) = delete;
    AtspiNode& operator=(const AtspiNode&) = delete;

    // Set on creation and never changed: safe to compare from any thread.
    const QByteArray& busName() const { return m_busName; }
    const QByteArray& path() const { return m_path; }

    std::optional<QString> role() const {
        Error error;
        const AtspiRole role = atspi_accessible_get_role(m_accessible, &error);
        if (error.failed()) return std::nullopt;
        return roleName(role, m_accessible);
    }

    // Only the two roles whose AX name hides a difference that matters get a subrole; every other
    // role, like a failed read, gives none.
    std::optional<QString> subrole() const {
        Error error;
        const AtspiRole role = atspi_accessible_get_role(m_accessible, &error);
        if (error.failed()) return std::nullopt;
        if (role == ATSPI_ROLE_PASSWORD_TEXT) return QStringLiteral("AXSecureTextField");
        if (role == ATSPI_ROLE_TERMINAL) return QStringLiteral("AXTerminal");
        return std::nullopt;
    }

    std::optional<QString> name() const {
        Error error;
        return takeString(atspi_accessible_get_name(m_accessible, &error), error);
    }

    // Only objects with the text interface have a value. The end offset -1 means up to the end of
    // the text, so the whole content is fetched however long it is.
    std::optional<QString> value() const {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
        if (!text) return std::nullopt;
        Error error;
        return takeString(atspi_text_get_text(text.get(), 0, -1, &error), error);
    }

    std::optional<QString> elementDescription() const {
        Error error;
        auto description = takeString(atspi_accessible_get_description(m_accessible, &error), error);
        // An empty description is reported as none, whereas an empty name or value is passed on as
        // an empty string.
        if (description && description->isEmpty()) return std::nullopt;
        return description;
    }

    // Works in the application's own offsets from start to end, so no conversion is needed. A bare
    // caret gives an empty string, which callers can tell from none, the answer when there is no
    // text interface or a read failed.
    std::optional<QString> selectedText() const {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
        if (!text) return std::nullopt;
        const auto selection = nativeSelection(text.get());
        if (!selection) return std::nullopt;
        if (selection->second == selection->first) return QString();
        Error error;
        return takeString(atspi_text_get_text(text.get(), selection->first, selection->second, &error),
                          error);
    }

    // Gets UTF-16 positions by measuring text instead of converting numbers: the location is the
    // size of the text before the selection, the length that of the selected text. In "a", emoji,
    // "bc" with "b" selected, a toolkit counting characters reports 2 to 3; the text before it is
    // 3 units long, so the result is location 3, length 1.
    std::optional<TextRange> selectedTextRange() {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
        if (!text) return std::nullopt;
        const auto selection = nativeSelection(text.get());
        if (!selection) return std::nullopt;
        const auto [start, end] = *selection;
        // A negative caret offset means the text has no caret. That is a valid answer, unlike a
        // failed read; the methods that take a range refuse such a location.
        if (start < 0) return TextRange{-1, 0};
        Error error;
        const auto prefix = takeString(atspi_text_get_text(text.get(), 0, start, &error), error);
        if (!prefix) return std::nullopt;
        // Remembered for nativeOffset, so a caller that next asks about text at or before the
        // selection does not make it fetch the whole text again.
        m_prefix = Prefix{start, *prefix};
        TextRange range{prefix->size(), 0};
        if (end > start) {
            Error selectionError;
            const auto selected =
                takeString(atspi_text_get_text(text.get(), start, end, &selectionError), selectionError);
            // A location without its length would read as a bare caret, so the whole read fails
            // instead.
            if (!selected) return std::nullopt;
            range.length = selected->size();
        }
        return range;
    }

    // Converts both ends on their own and then fetches just that stretch. The range is in UTF-16
    // units; negative values give none.
    std::optional<QString> stringForRange(TextRange range) {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
        if (!text || range.location < 0 || range.length < 0) return std::nullopt;
        const auto start = nativeOffset(text.get(), range.location);
        const auto end = nativeOffset(text.get(), range.location + range.length);
        if (!start || !end) return std::nullopt;
        Error error;
        return takeString(atspi_text_get_text(text.get(), *start, *end, &error), error);
    }

    std::optional<QRectF> boundsForRange(TextRange range) {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
        if (!text || range.location < 0 || range.length < 0) return std::nullopt;
        const auto start = nativeOffset(text.get(), range.location);
        // An empty range is widened to one unit so that there is a character to measure: a caret
        // at 5 asks about 5 to 6.
        const auto end = nativeOffset(text.get(), range.location + std::max<qint64>(range.length, 1));
        if (!start || !end) return std::nullopt;
        Error error;
        // A bare caret is the left edge of the character after it.
        AtspiRect* rect =
            *end - *start <= 1
                ? atspi_text_get_character_extents(text.get(), *start, ATSPI_COORD_TYPE_SCREEN, &error)
                : atspi_text_get_range_extents(text.get(), *start, *end, ATSPI_COORD_TYPE_SCREEN, &error);
        // The rectangle is libatspi's allocation and is freed here on failure and below after
        // copying; g_free accepts null.
        if (error.failed() || !rect) {
            g_free(rect);
            return std::nullopt;
        }
        // For a caret the measured character lends its position and height, and the width is
        // forced to 0. Coordinates are relative to the screen, not the window.
        QRectF out(rect->x, rect->y, range.length == 0 ? 0 : rect->width, rect->height);
        g_free(rect);
        return out;
    }

    bool setSelectedTextRange(TextRange range) {
        Ref<AtspiText> text(atspi_accessible_get_text_iface(m_accessible));
        if (!text || range.location < 0 || range.length < 0) return false;
        // Both offsets are converted before the remembered prefix is dropped, because nativeOffset
        // may still use it.
        const auto start = nativeOffset(text.get(), range.location);
        const auto end = nativeOffset(text.get(), range.location + range.length);
        if (!start || !end) return false;
        // The prefix belongs to the selection that is about to be replaced.
        m_prefix.reset();
        Error error;
        // An empty range moves the caret instead of making a selection of no length.
        if (*end == *start) return atspi_text_set_caret_offset(text.get(), *start, &error) && !error.failed();
        Error countError;
        const int count = atspi_text_get_n_selections(text.get(), &countError);
        // An existing first selection is moved to the new range; with none, or a count that could
        // not be read as positive, a new one is added. Any further selections are left as they
        // are.
        const gboolean ok = count > 0 ? atspi_text_set_selection(text.get(), 0, *start, *end, &error)
                                      : atspi_text_add_selection(text.get(), *start, *end, &error);
        return ok && !error.failed();
    }

    std::optional<QList<std::shared_ptr<AtspiNode>>> children() const {
        // Tables and long lists say they manage their descendants; their rows are data.
        if (hasState(m_accessible, ATSPI_STATE_MANAGES_DESCENDANTS))
            return QList<std::shared_ptr<AtspiNode>>{};
        Error error;
        const int count = atspi_accessible_get_child_count(m_accessible, &error);
        // A failed count gives none, while an object that truly has no children gives an empty
        // list.
        if (error.failed() || count < 0) return std::nullopt;
        QList<std::shared_ptr<AtspiNode>> out;
        // Stops early once the work is abandoned, so a long list does not keep the AT-SPI thread
        // from its next job.
        for (int i = 0; i < std::min(count, maxChildren) && !AtspiThread::abandoned(); ++i) {
            Error childError;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(m_accessible, i, &childError);
            // A failure part way keeps what was read: if child 4 fails, children 0 to 3 are
            // returned. Only a failure before the first child was gathered gives none. A null
            // child without an error is skipped.
            if (childError.failed()) return out.isEmpty() ? std::nullopt : std::optional(out);
            if (child) out << adopt(child);
        }
        return out;
    }

    // The application's active top-level window, or none.
    std::shared_ptr<AtspiNode> activeFrame() const {
        // An active child wins at once. Without one, a single showing child is taken as the active
        // window; two or more showing leave no way to choose, so the result is null.
        Error error;
        const int count = atspi_accessible_get_child_count(m_accessible, &error);
        if (error.failed()) return nullptr;
        // Holds a reference to the first showing child until the loop settles whether it is
        // needed; every way out must adopt or release it.
        AtspiAccessible* onlyShowing = nullptr;
        int showing = 0;
        for (int i = 0; i < std::min(count, maxChildren) && !AtspiThread::abandoned(); ++i) {
            Error childError;
            AtspiAccessible* child = atspi_accessible_get_child_at_index(m_accessible, i, &childError);
            // Ends the loop, but the children seen so far still decide the result below.
            if (childError.failed()) break;
            if (!child) continue;
            if (hasState(child, ATSPI_STATE_ACTIVE)) {
                if (onlyShowing) g_object_unref(onlyShowing);
                return adopt(child);
            }
            // Every showing child is counted, but only the first is kept; later ones fall through
            // to the release below. The count is what tells one candidate from several.
            if (hasState(child, ATSPI_STATE_SHOWING) && showing++ == 0) {
                onlyShowing = child;
                continue;
            }
            g_object_unref(child);
        }
        // The reference kept from the loop passes to the node here, so it is not released again.
        if (showing == 1) return adopt(onlyShowing);
        if (onlyShowing) g_object_unref(onlyShowing);
        return nullptr;
    }

    // Looks inside the active window only. The collection query comes first because it is one
    // request that the application answers itself; the walk through the tree costs several
    // requests per object and runs only when the query finds nothing. `timeoutMs` bounds the walk.
    std::shared_ptr<AtspiNode> focusedElement(int timeoutMs) const {
        const auto frame = activeFrame();
        if (!frame) return nullptr;
        if (AtspiAccessible* found = focusedByCollection(frame->m_accessible)) return adopt(found);
        if (AtspiAccessible* found = focusedBySearch(frame->m_accessible, timeoutMs)) return adopt(found);
        return nullptr;
    }

    // Every node is released on the AT-SPI thread: libatspi's object table is not thread-safe.
    static std::shared_ptr<AtspiNode> adopt(AtspiAccessible* accessible) {
        return std::shared_ptr<AtspiNode>(new AtspiNode(accessible), [](AtspiNode* node) {
            AtspiThread::shared().later([node] { delete node; });
        });
    }

private:
    // The text before the last selection read, with the same position in both countings:
    // `nativeEnd` in the application's units and `text.size()` in UTF-16 units.
    struct Prefix {
        int nativeEnd = 0;
        QString text;
    };

    // The selection as native offsets, or the caret as an empty one.
    static std::optional<std::pair<int, int>> nativeSelection(AtspiText* text) {
        // The caret must be readable; trouble with the selection itself only falls back to the
        // caret. Just the first of several selections is used, and one of no length also yields
        // the caret.
        Error caretError;
        const int caret = atspi_text_get_caret_offset(text, &caretError);
        if (caretError.failed()) return std::nullopt;
        Error countError;
        const int count = atspi_text_get_n_selections(text, &countError);
        if (!countError.failed() && count > 0) {
            Error rangeError;
            AtspiRange* range = atspi_text_get_selection(text, 0, &rangeError);
            if (!rangeError.failed() && range) {
                // Puts the ends in order, so a selection given as 7 to 3 comes out as 3 to 7 and
                // callers can rely on start not exceeding end.
                const int start = std::min(range->start_offset, range->end_offset);
                const int end = std::max(range->start_offset, range->end_offset);
                g_free(range);
                if (end > start) return std::pair{start, end};
            } else {
                g_free(range);
            }
        }
        return std::pair{caret, caret};
    }

    // Qt's bridge counts offsets in UTF-16 units, as this program does; GTK, Chromium and the
    // others count characters.
    bool countsUtf16() {
        // Asked once per node and then kept. A toolkit name that cannot be read counts as not Qt,
        // and that answer is kept too.
        if (!m_utf16Offsets) {
            // Asked of the application's root: Qt answers the application interface only there.
            Error appError;
            Ref<AtspiAccessible> application(atspi_accessible_get_application(m_accessible, &appError));
            Error error;
            const auto toolkit =
                application && !appError.failed()
                    ? takeString(atspi_accessible_get_toolkit_name(application.get(), &error), error)
                    : std::nullopt;
            m_utf16Offsets = toolkit && toolkit->compare(QLatin1String("Qt"), Qt::CaseInsensitive) == 0;
        }
        return *m_utf16Offsets;
    }

    // Turns a UTF-16 offset into the application's own by the cheapest way that works: unchanged
    // for Qt, from the remembered prefix when it reaches far enough, else by fetching the whole
    // text. In "a", emoji, "bc", offset 4 covers three characters and becomes 3. Callers have
    // already refused negative offsets.
    std::optional<int> nativeOffset(AtspiText* text, qint64 utf16) {
        // libatspi takes int offsets, so a larger one is held at the int maximum instead of
        // wrapping round.
        if (countsUtf16()) return int(std::min<qint64>(utf16, std::numeric_limits<int>::max()));
        if (m_prefix && utf16 <= m_prefix->text.size()) {
            // The end of the prefix is the start of the selection, whose native offset is already
            // known and needs no counting.
            if (utf16 == m_prefix->text.size()) return m_prefix->nativeEnd;
            return codePoints(QStringView(m_prefix->text).left(utf16));
        }
        Error error;
        const auto whole = takeString(atspi_text_get_text(text, 0, -1, &error), error);
        if (!whole) return std::nullopt;
        // Units past the end of the text are carried over one for one. With 5 units making 4
        // characters, offset 7 becomes 4 + 2 = 6, so an offset past the end stays past the end for
        // the application to judge.
        return codePoints(QStringView(*whole).left(std::min<qint64>(utf16, whole->size()))) +
               int(std::max<qint64>(0, utf16 - whole->size()));
    }

    // Returns a reference the caller owns, or null when the window has no collection interface,
    // the request fails or nothing matches; focusedElement treats all of these alike and goes on
    // to the walk.
    static AtspiAccessible* focusedByCollection(AtspiAccessible* frame) {
        Ref<AtspiCollection> collection(atspi_accessible_get_collection_iface(frame));
        if (!collection) return nullptr;
        GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
        AtspiStateType focused = ATSPI_STATE_FOCUSED;
        // The macro takes the address of its argument, so the state has to be in a variable and
        // not a bare constant.
        g_array_append_val(wanted, focused);
        Ref<AtspiStateSet> states(atspi_state_set_new(wanted));
        g_array_free(wanted, TRUE);
        // Only the focused state narrows the match; attributes, roles and interfaces are given no
        // list, and the rule is not inverted.
        Ref<AtspiMatchRule> rule(atspi_match_rule_new(
            states.get(), ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_NONE, nullptr,
            ATSPI_Collection_MATCH_NONE, nullptr, ATSPI_Collection_MATCH_NONE, FALSE));
        Error error;
        GArray* matches = atspi_collection_get_matches(
            collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1, TRUE, &error);
        AtspiAccessible* found = nullptr;
        if (!error.failed() && matches) {
            // The first match's reference passes to the caller. Freeing the array does not release
            // the objects in it, so any others are released one by one.
            if (matches->len > 0) found = g_array_index(matches, AtspiAccessible*, 0);
            for (guint i = found ? 1 : 0; i < matches->len; ++i)
                g_object_unref(g_array_index(matches, AtspiAccessible*, i));
        }
        if (matches) g_array_free(matches, TRUE);
        return found;
    }

    // Depth first through what is showing, then through the rest: GTK 4 marks only its windows
    // as showing, never what is inside them. AT-SPI has no single read for the focused element,
    // so the search gets the budget of two reads.
    static AtspiAccessible* focusedBySearch(AtspiAccessible* frame, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        int visited = 0;
        // Each entry of both lists carries its own reference, released when the entry is dealt
        // with. The frame is only borrowed from the caller, so it gets an extra one to fit the
        // same rule.
        QList<AtspiAccessible*> stack{static_cast<AtspiAccessible*>(g_object_ref(frame))};
        QList<AtspiAccessible*> hidden;
        AtspiAccessible* found = nullptr;
        while (!found) {
            if (stack.isEmpty()) {
                if (hidden.isEmpty()) break;
                // What is showing is exhausted, so the postponed objects become the stack. They
                // were stored first to last while the stack is taken from its end, hence the
                // reversal: A, B, C becomes C, B, A and A is looked at first.
                std::swap(stack, hidden);
                std::reverse(stack.begin(), stack.end());
            }
            AtspiAccessible* node = stack.takeLast();
            // The walk ends at the object limit, after twice the time-out, or when nobody waits
            // for it any more. The object just taken is in neither list now, so it is released
            // here and not by the loops at the end.
            if (++visited > maxFocusSearch || clock.elapsed() > 2 * timeoutMs || AtspiThread::abandoned()) {
                g_object_unref(node);
                break;
            }
            // Read once per object, and all the state checks below share it.
            Ref<AtspiStateSet> states(atspi_accessible_get_state_set(node));
            const auto has = [&states](AtspiStateType state) {
                return states && atspi_state_set_contains(states.get(), state);
            };
            // The frame itself does not count: a focused window says nothing about which field in
            // it has the focus. The reference of the object found passes to the caller.
            if (node != frame && has(ATSPI_STATE_FOCUSED)) {
                found = node;
                break;
            }
            // The children of a list or table that manages its descendants are made on demand.
            if (node != frame && has(ATSPI_STATE_MANAGES_DESCENDANTS)) {
                // Only its children are left out; the focus check above has already covered the
                // list or table itself.
                g_object_unref(node);
                continue;
            }
            // The frame's children are searched at once whatever its own state. Children of any
            // other object that is not showing are put off until the stack runs empty, so hidden
            // parts are gone through a level at a time.
            QList<AtspiAccessible*>& into = node == frame || has(ATSPI_STATE_SHOWING) ? stack : hidden;
            Error error;
            const int count = atspi_accessible_get_child_count(node, &error);
            // Pushed in reverse so the first child is searched first.
            QList<AtspiAccessible*> children;
            // A failed count stops the loop before its first round, and the object is treated as
            // childless. A child that cannot be read is skipped, and the others are still
            // searched.
            for (int i = std::min(count, maxChildren) - 1; i >= 0 && !error.failed(); --i) {
                Error childError;
                AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, &childError);
                if (!childError.failed() && child) children << child;
            }
            // Turns the children back to first-to-last order, which the swap above expects of the
            // hidden list.
            if (&into == &hidden) std::reverse(children.begin(), children.end());
            into << children;
            g_object_unref(node);
        }
        // Whatever was not reached still holds references, in either list, whether the search
        // succeeded, gave up or ran dry.
        for (AtspiAccessible* left : stack)
            g_object_unref(left);
        for (AtspiAccessible* left : hidden)
            g_object_unref(left);
        return found;
    }

    // The one reference this node owns, used only on the AT-SPI thread.
    AtspiAccessible* m_accessible;
    QByteArray m_busName;
    QByteArray m_path;
    // Set by selectedTextRange and dropped by setSelectedTextRange; without it, conversions fetch
    // the whole text.
    std::optional<Prefix> m_prefix;
    // Unset until the first conversion asks which toolkit the application uses.
    std::optional<bool> m_utf16Offsets;
};

// libatspi has one call time-out for the whole process; each piece of work sets its own.
void useTimeout(int ms) {
    // Needs no lock because every caller runs on the AT-SPI thread. Zero differs from every
    // time-out used here, as setMessagingTimeout allows no less than 1, so the first call always
    // reaches libatspi.
    static int current = 0;
    if (current == ms) return;
    atspi_set_timeout(ms, ms);
    current = ms;
}

// Starts libatspi on its thread, with its connections dispatched there and nowhere else (the
// connections it opens later are kept there by AtspiThread).
bool ensureStarted() {
    // Set only once everything below has worked, so a failed start is tried again at the next
    // search. Must be called on the AT-SPI thread, which also makes the plain statics here
    // sufficient.
    static bool started = false;
    if (started) return true;
    // The context of the thread that makes the first call, referenced once and kept for the life
    // of the process, even across repeated attempts.
    static GMainContext* context = g_main_context_ref_thread_default();
    const int result = atspi_init();
    // atspi_init gives 0 when it has started and 1 when it was already running; both will do.
    if (result != 0 && result != 1) return false;
    atspi_set_main_context(context);
    // States stay cached: with them uncached libatspi asks for them from inside its own message
    // handling and can wait on itself. Applications send state changes only while someone listens,
    // and the cache follows those changes. Each event is handed over to the listener, which frees it.
    atspi_event_listener_register_no_data(
        [](const AtspiEvent* event) { g_boxed_free(ATSPI_TYPE_EVENT, const_cast<AtspiEvent*>(event)); },
        nullptr, "object:state-changed", nullptr);
    useTimeout(defaultTimeoutMs);
    started = true;
    return true;
}

// Another application's element as this program sees it: each read is handed to the AT-SPI
// thread and waited for at most a few messaging time-outs.
class AtspiElement final : public AccessibleElement {
public:
    AtspiElement(std::shared_ptr<AtspiNode> node, bool application, qint64 pid, X11Workspace& workspace,
                 int timeoutMs)
        : m_node(std::move(node)), m_application(application), m_pid(pid), m_workspace(workspace),
          m_timeoutMs(timeoutMs) {}

    // From then on title() answers from this text without asking the application, and it does not
    // follow later changes of the window's title.
    void setTitleOverride(const QString& title) { m_titleOverride = title; }

    // Seconds become whole milliseconds, so 0.25 gives 250; anything that would round down to 0
    // becomes 1. Elements already made from this one keep the time-out they were given.
    void setMessagingTimeout(double seconds) override { m_timeoutMs = std::max(1, int(seconds * 1000)); }

    std::optional<QString> role() const override {
        // The outer optional is empty when the read ran out of time, the inner one when the
        // application had no answer. Both become none here and in the reads below.
        return read([](AtspiNode& node) { return node.role(); }).value_or(std::nullopt);
    }
    std::optional<QString> subrole() const override {
        return read([](AtspiNode& node) { return node.subrole(); }).value_or(std::nullopt);
    }
    std::optional<QString> title() const override {
        if (m_titleOverride) return m_titleOverride;
        return read([](AtspiNode& node) { return node.name(); }).value_or(std::nullopt);
    }
    std::optional<QString> value() const override {
        return read([](AtspiNode& node) { return node.value(); }).value_or(std::nullopt);
    }
    std::optional<QString> elementDescription() const override {
        return read([](AtspiNode& node) { return node.elementDescription(); }).value_or(std::nullopt);
    }
    std::optional<QString> selectedText() const override {
        // Takes more than one round trip (caret, selection count, selection, text), hence the
        // larger allowance: at 250 ms this waits up to 3 * 250 + 50 = 800 ms in all, not per
        // request.
        return read([](AtspiNode& node) { return node.selectedText(); }, 3).value_or(std::nullopt);
    }
    std::optional<TextRange> selectedTextRange() const override {
        return read([](AtspiNode& node) { return node.selectedTextRange(); }, 4).value_or(std::nullopt);
    }
    std::optional<QString> stringForRange(TextRange range) const override {
        return read([range](AtspiNode& node) { return node.stringForRange(range); }, 3)
            .value_or(std::nullopt);
    }
    std::optional<QRectF> boundsForRange(TextRange range) const override {
        return read([range](AtspiNode& node) { return node.boundsForRange(range); }, 3)
            .value_or(std::nullopt);
    }
    bool setSelectedTextRange(TextRange range) override {
        return read([range](AtspiNode& node) { return node.setSelectedTextRange(range); }, 3).value_or(false);
    }

    std::optional<QList<std::shared_ptr<AccessibleElement>>> children() const override {
        const auto nodes = read([](AtspiNode& node) { return node.children(); }, 4).value_or(std::nullopt);
        if (!nodes) return std::nullopt;
        QList<std::shared_ptr<AccessibleElement>> out;
        out.reserve(nodes->size());
        // Children are never applications, so focusedWindow() and focusedUIElement() on them give
        // null. They start with this element's present time-out.
        for (const auto& node : *nodes)
            out << std::make_shared<AtspiElement>(node, false, m_pid, m_workspace, m_timeoutMs.load());
        return out;
    }

    std::shared_ptr<AccessibleElement> focusedWindow() const override {
        if (!m_application) return nullptr;
        const auto frame = read([](AtspiNode& node) { return node.activeFrame(); }, 4).value_or(nullptr);
        const auto title = m_workspace.activeWindowTitle(m_pid);
        // The tree names no window, but if the process owns the active one, its title can still be
        // offered through the window manager.
        if (!frame) return title ? std::make_shared<WindowOnlyElement>(m_pid, false, m_workspace) : nullptr;
        auto window = std::make_shared<AtspiElement>(frame, false, m_pid, m_workspace, m_timeoutMs.load());
        // The window manager's title is what the user sees; the toolkit's name may differ.
        if (title) window->setTitleOverride(*title);
        return window;
    }

    std::shared_ptr<AccessibleElement> focusedUIElement() const override {
        if (!m_application) return nullptr;
        const int ms = m_timeoutMs.load();
        // The allowance covers finding the active window, the collection query and the walk, which
        // limits itself to twice `ms`. Passing `ms` in keeps that limit in step with the wait.
        const auto found =
            read([ms](AtspiNode& node) { return node.focusedElement(ms); }, 6).value_or(nullptr);
        if (!found) return nullptr;
        return std::make_shared<AtspiElement>(found, false, m_pid, m_workspace, ms);
    }

    bool enableManualAccessibility() override {
        // There is no per-process switch, only the desktop-wide one, which programs read as
        // they start.
        return m_application && AccessibilityBus::enable();
    }

    bool answers() const override {
        // Asks the program itself with a ping, since its cached data could still be read while it
        // hangs. A node with an empty bus name counts as answering.
        switch (AccessibilityBus::askPeer(m_node->busName(), m_timeoutMs.load())) {
        case AccessibilityBus::Peer::answers: return true;
        case AccessibilityBus::Peer::silent: return false;
        case AccessibilityBus::Peer::gone:
            // Its name on the bus went while the program may run on (a Chromium just started can
            // drop it): whether the program takes keys is for its process to say.
            return X11Workspace::processRuns(m_pid);
        }
        return false;
    }

    bool isSameElement(const AccessibleElement& other) const override {
        const auto* element = dynamic_cast<const AtspiElement*>(&other);
        if (!element) return false;
        // Separate reads wrap the same remote object in separate nodes, so bus name and path
        // decide when the pointers differ. Empty ones prove nothing and never match. Both are
        // fixed at creation, so no trip to the AT-SPI thread is needed.
        if (element->m_node == m_node) return true;
        return !m_node->busName().isEmpty() && !m_node->path().isEmpty() &&
               m_node->busName() == element->m_node->busName() && m_node->path() == element->m_node->path();
    }

private:
    // Runs `work` on the AT-SPI thread, waiting at most `reads` messaging time-outs; none when it
    // did not finish in time.
    template <typename F>
    auto read(F work, int reads = 2) const -> std::optional<std::invoke_result_t<F, AtspiNode&>> {
        // Loaded once, so the wait here and the time-out set in libatspi agree even if another
        // thread changes it meanwhile. The 50 ms on top leave room for the hand-over. The job
        // holds its own share of the node and a copy of `work`, because it may still be running
        // after this call has given up; `work` must therefore not capture references to the
        // caller's locals.
        const int ms = m_timeoutMs.load();
        return AtspiThread::shared().call(reads * ms + 50, [node = m_node, ms, work]() {
            useTimeout(ms);
            return work(*node);
        });
    }

    std::shared_ptr<AtspiNode> m_node;
    bool m_application;
    qint64 m_pid;
    X11Workspace& m_workspace;
    std::optional<QString> m_titleOverride;
    // Atomic so that a time-out can be changed on one thread while another starts a read.
    std::atomic<int> m_timeoutMs;
};

} // namespace

AtspiAccessibility::AtspiAccessibility(X11Workspace& workspace) : m_workspace(workspace) {}

bool AtspiAccessibility::isTrusted() const {
    // Both are needed: the bus for reading fields, the X11 display for window titles. The display
    // is checked only when the bus has answered.
    return AccessibilityBus::answers(defaultTimeoutMs) && m_workspace.isConnected();
}

std::shared_ptr<AccessibleElement> AtspiAccessibility::applicationElement(qint64 processIdentifier) {
    // A negative number can name no process, so this is the one case that gives null; every other
    // outcome gives at least the window-only element.
    if (processIdentifier < 0) return nullptr;
    // Our own bridge answers on the main loop this call would be blocking. A window that names no
    // process (no _NET_WM_PID) has no tree to find, but X11 still knows its title.
    const auto windowOnly = std::make_shared<WindowOnlyElement>(processIdentifier, true, m_workspace);
    if (processIdentifier == 0 || processIdentifier == QCoreApplication::applicationPid()) return windowOnly;

    // None: the search did not finish in time; a null node: the bus does not know the process.
    const auto found = AtspiThread::shared().call(
        applicationSearchMs, [processIdentifier]() -> std::optional<std::shared_ptr<AtspiNode>> {
            if (!ensureStarted()) return std::nullopt;
            useTimeout(defaultTimeoutMs);
            Ref<AtspiAccessible> desktop(atspi_get_desktop(0));
            if (!desktop) return std::nullopt;
            Error error;
            const int count = atspi_accessible_get_child_count(desktop.get(), &error);
            if (error.failed()) return std::nullopt;
            for (int i = 0; i < count && !AtspiThread::abandoned(); ++i) {
                Error childError;
                Ref<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &childError));
                // One application that cannot be read does not end the search; the wanted one may
                // come after it.
                if (childError.failed() || !app) continue;
                Error pidError;
                const guint pid = atspi_accessible_get_process_id(app.get(), &pidError);
                if (pidError.failed() || qint64(pid) != processIdentifier) continue;
                // A name the program no longer holds is a tree that went; a newer one may follow.
                const auto* object = reinterpret_cast<const AtspiObject*>(app.get());
                if (object->app && object->app->bus_name &&
                    !dbus_bus_name_has_owner(atspi_get_a11y_bus(), object->app->bus_name, nullptr))
                    continue;
                // Hands the reference from the Ref to the node, so it is not released twice.
                return AtspiNode::adopt(app.release());
            }
            // A search cut short has not shown that the process is absent, so it must not return
            // the null node that hidesItsFields relies on.
            if (AtspiThread::abandoned()) return std::nullopt;
            return std::shared_ptr<AtspiNode>();
        });
    // Folds a wait that ran out and a search that could not be completed into one "not known".
    const auto node = found.value_or(std::nullopt);
    // Records the process only when a complete search did not find it. Any other outcome clears
    // the record, so it always speaks of the latest search alone.
    m_missing = node && !*node ? processIdentifier : -1;
    if (!node || !*node) return windowOnly;
    return std::make_shared<AtspiElement>(*node, true, processIdentifier, m_workspace, defaultTimeoutMs);
}

// True only for a process that a complete search did not find on the bus and that has Qt's GUI
// library loaded. Anything uncertain gives false.
bool AtspiAccessibility::hidesItsFields(qint64 processIdentifier) {
    if (processIdentifier <= 0 || processIdentifier == QCoreApplication::applicationPid()) return false;
    // Called for its effect on `m_missing`; the element is thrown away. If the last search already
    // missed this process, it is not searched for again.
    if (processIdentifier != m_missing) applicationElement(processIdentifier);
    if (processIdentifier != m_missing) return false;
    // Qt decides once, at start, whether to join the bus: a later switch never brings it on. GTK
    // joins whenever the bus is there, and programs of other toolkits (terminals) have no fields
    // to show at all, so their windows are not held against them.
    QFile maps(QStringLiteral("/proc/%1/maps").arg(processIdentifier));
    // The map cannot be read when the process has ended or belongs to another user; then nothing
    // is held against it.
    if (!maps.open(QIODevice::ReadOnly)) return false;
    // The map lists the path of every library loaded into the process, so "/libQt5Gui.so" and
    // "/libQt6Gui.so" match. A program with Qt linked in statically shows no such path and gives
    // false.
    static const QRegularExpression qtGui(QStringLiteral(R"(/libQt[56]Gui\.so)"));
    return qtGui.match(QString::fromLatin1(maps.readAll())).hasMatch();
}

QList<QRectF> AtspiAccessibility::screenFrames() const {
    QList<QRectF> frames;
    // Under the X11 platform plugin Qt knows every monitor; elsewhere the root window stands in.
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) &&
        QGuiApplication::platformName() == QLatin1String("xcb")) {
        const auto add = [&frames](const QScreen* screen) {
            // Qt gives sizes in device-independent units, while AT-SPI bounds are in pixels: a
            // screen of 1920 by 1080 at ratio 2 becomes 3840 by 2160.
            const qreal ratio = screen->devicePixelRatio();
            const QRect g = screen->geometry();
            frames << QRectF(g.x() * ratio, g.y() * ratio, g.width() * ratio, g.height() * ratio);
        };
        // The primary screen always comes first in the list, and the loop leaves it out so that it
        // does not appear twice.
        if (const QScreen* primary = QGuiApplication::primaryScreen()) add(primary);
        for (const QScreen* screen : QGuiApplication::screens())
            if (screen != QGuiApplication::primaryScreen()) add(screen);
        if (!frames.isEmpty()) return frames;
    }
    // One frame spanning the whole root window, whatever monitors it covers. Without a root
    // geometry the list is empty, which callers must expect.
    if (const auto root = m_workspace.rootGeometry()) frames << QRectF(*root);
    return frames;
}

namespace Accessibilities {
Accessibility& system() {
    // Created on first use and never deleted, so elements and callers that run late in the
    // process's exit do not meet a destroyed object.
    static AtspiAccessibility* accessibility = new AtspiAccessibility(X11Workspace::shared());
    return *accessibility;
}
} // namespace Accessibilities

} // namespace talvoren
