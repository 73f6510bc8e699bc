// Reads another application's focused text field over the accessibility bus, the way a screen
// reader would, so tests can check what landed in programs that are not ours.
//
//   talvoren-atspi-field PID
//   talvoren-atspi-field --watch PID
//
// Writes the text of the focused editable element of process PID to stdout, exactly, and exits 0;
// exits 1 when that process has no focused editable text on the bus, 2 on bad arguments. Run as a
// process of its own: every call here blocks, and an application that stops answering must cost
// the test only this process, which it can kill.
//
// With --watch it prints "listening" once subscribed, then one line per text inserted anywhere in
// PID's windows: the monotonic clock in milliseconds when the bus delivered it, until killed.
//
// With --focus it prints "listening", then one line per element of PID that gains the focus, as a
// screen reader hears it: "<role name>\t<name>", until killed.
//
// With --names it prints the name of every element showing in PID's windows, one a line (line
// breaks within a name as spaces), as a screen reader's review of the screen reads them.
//
// With --where NAME it prints where the first showing element of PID called NAME lies on the
// screen, "x y width height", as a screen reader's pointer follows it; exits 1 when none shows.
// With --field NAME the same for the first showing editable element called NAME (a label of the
// same name beside it is passed over).
#include <atspi/atspi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

struct Search {
    int visited = 0;
};

bool hasState(AtspiAccessible* node, AtspiStateType state) {
    AtspiStateSet* states = atspi_accessible_get_state_set(node);
    if (!states) return false;
    const bool has = atspi_state_set_contains(states, state);
    g_object_unref(states);
    return has;
}

// Depth first, bounded: a browser's tree can be large, and the field is never deep in a test page.
AtspiAccessible* focusedField(AtspiAccessible* node, int depth, Search& search) {
    if (!node || depth > 60 || ++search.visited > 20000) return nullptr;
    if (hasState(node, ATSPI_STATE_FOCUSED) && hasState(node, ATSPI_STATE_EDITABLE)) {
        if (AtspiText* text = atspi_accessible_get_text_iface(node)) {
            g_object_unref(text);
            g_object_ref(node);
            return node;
        }
    }
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        AtspiAccessible* found = focusedField(child, depth + 1, search);
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

// Depth first, bounded like the search above; hidden elements are not on the screen to read.
void printNames(AtspiAccessible* node, int depth, Search& search) {
    if (!node || depth > 60 || ++search.visited > 20000) return;
    if (depth > 0 && !hasState(node, ATSPI_STATE_SHOWING)) return;
    if (gchar* name = atspi_accessible_get_name(node, nullptr)) {
        for (gchar* c = name; *c; ++c)
            if (*c == '\n' || *c == '\r') *c = ' ';
        if (*name) std::printf("%s\n", name);
        g_free(name);
    }
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        printNames(child, depth + 1, search);
        g_object_unref(child);
    }
}

// The first showing element called `name` (and editable, where asked), depth first and bounded
// like the searches above.
AtspiAccessible* named(AtspiAccessible* node, const char* name, bool editable, int depth, Search& search) {
    if (!node || depth > 60 || ++search.visited > 20000) return nullptr;
    if (depth > 0 && !hasState(node, ATSPI_STATE_SHOWING)) return nullptr;
    gchar* own = atspi_accessible_get_name(node, nullptr);
    const bool same =
        own && std::strcmp(own, name) == 0 && (!editable || hasState(node, ATSPI_STATE_EDITABLE));
    g_free(own);
    if (same) {
        g_object_ref(node);
        return node;
    }
    const gint count = atspi_accessible_get_child_count(node, nullptr);
    for (gint i = 0; i < count; ++i) {
        AtspiAccessible* child = atspi_accessible_get_child_at_index(node, i, nullptr);
        if (!child) continue;
        AtspiAccessible* found = named(child, name, editable, depth + 1, search);
        g_object_unref(child);
        if (found) return found;
    }
    return nullptr;
}

long watched = 0;

void inserted(AtspiEvent* event, void*) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    if (event->source && long(atspi_accessible_get_process_id(event->source, nullptr)) == watched) {
        std::printf("%.3f\n", double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6);
        std::fflush(stdout);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void focused(AtspiEvent* event, void*) {
    if (event->source && event->detail1 == 1 &&
        long(atspi_accessible_get_process_id(event->source, nullptr)) == watched) {
        gchar* role = atspi_accessible_get_role_name(event->source, nullptr);
        gchar* name = atspi_accessible_get_name(event->source, nullptr);
        std::printf("%s\t%s\n", role ? role : "", name ? name : "");
        std::fflush(stdout);
        g_free(role);
        g_free(name);
    }
    g_boxed_free(ATSPI_TYPE_EVENT, event);
}

int watch(bool focus) {
    AtspiEventListener* listener = atspi_event_listener_new(focus ? focused : inserted, nullptr, nullptr);
    if (!atspi_event_listener_register(
            listener, focus ? "object:state-changed:focused" : "object:text-changed:insert", nullptr))
        return 1;
    std::printf("listening\n");
    std::fflush(stdout);
    atspi_event_main();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const bool focus = argc == 3 && std::strcmp(argv[1], "--focus") == 0;
    const bool watching = focus || (argc == 3 && std::strcmp(argv[1], "--watch") == 0);
    const bool names = argc == 3 && std::strcmp(argv[1], "--names") == 0;
    const bool editable = argc == 4 && std::strcmp(argv[1], "--field") == 0;
    const char* where = argc == 4 && (editable || std::strcmp(argv[1], "--where") == 0) ? argv[2] : nullptr;
    if (argc != 2 && !watching && !names && !where) {
        std::fprintf(stderr, "usage: %s [--watch | --focus | --names | --where NAME | --field NAME] PID\n",
                     argv[0]);
        return 2;
    }
    const long pid = std::strtol(argv[argc - 1], nullptr, 10);
    if (pid <= 0) return 2;
    if (atspi_init() > 1) return 1;
    if (watching) {
        watched = pid;
        return watch(focus);
    }

    AtspiAccessible* desktop = atspi_get_desktop(0);
    if (!desktop) return 1;
    AtspiAccessible* field = nullptr;
    const gint apps = atspi_accessible_get_child_count(desktop, nullptr);
    bool seen = false;
    for (gint i = 0; i < apps && !field; ++i) {
        AtspiAccessible* app = atspi_accessible_get_child_at_index(desktop, i, nullptr);
        if (!app) continue;
        if (long(atspi_accessible_get_process_id(app, nullptr)) == pid) {
            Search search;
            if (names)
                printNames(app, 0, search);
            else if (where)
                field = named(app, where, editable, 0, search);
            else
                field = focusedField(app, 0, search);
            seen = true;
        }
        g_object_unref(app);
    }
    g_object_unref(desktop);
    if (names) return seen ? 0 : 1;
    if (!field) return 1;
    if (where) {
        AtspiComponent* component = atspi_accessible_get_component_iface(field);
        AtspiRect* rect =
            component ? atspi_component_get_extents(component, ATSPI_COORD_TYPE_SCREEN, nullptr) : nullptr;
        if (rect) std::printf("%d %d %d %d\n", rect->x, rect->y, rect->width, rect->height);
        const bool found = rect != nullptr;
        g_free(rect);
        if (component) g_object_unref(component);
        g_object_unref(field);
        return found ? 0 : 1;
    }

    AtspiText* text = atspi_accessible_get_text_iface(field);
    GError* error = nullptr;
    const gint length = atspi_text_get_character_count(text, &error);
    gchar* value = error ? nullptr : atspi_text_get_text(text, 0, length, &error);
    const bool read = value && !error;
    if (read) std::fwrite(value, 1, std::strlen(value), stdout);
    g_free(value);
    if (error) g_error_free(error);
    g_object_unref(text);
    g_object_unref(field);
    return read ? 0 : 1;
}
