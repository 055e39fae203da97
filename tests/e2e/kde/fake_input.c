/* Types keys into KWin through its fake-input protocol, for the KDE end-to-end
 * tests. Reads one command a line from standard input and answers "ok" (or
 * "error: ...") once the compositor has taken the keys:
 *   keys ctrl+shift+space     a combination, modifiers held in order
 *   type some text            printable ASCII on a US layout
 * KWin allows the protocol to any client under KWIN_WAYLAND_NO_PERMISSION_CHECKS. */
#include <linux/input-event-codes.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <wayland-client.h>

#include "fake-input-client-protocol.h"

/* Set by on_global while main waits in its first roundtrip. It stays NULL when the compositor
   announces no fitting global, which main checks before sending any request through it. */
static struct org_kde_kwin_fake_input* fake_input;

static void on_global(void* data, struct wl_registry* registry, uint32_t name, const char* interface,
                      uint32_t version) {
    (void)data;
    /* Binds version 4 even when the compositor announces a higher one, and ignores anything lower,
       so fake_input stays NULL there. */
    if (strcmp(interface, org_kde_kwin_fake_input_interface.name) == 0 && version >= 4) {
        fake_input = wl_registry_bind(registry, name, &org_kde_kwin_fake_input_interface, 4);
    }
}

/* libwayland calls listeners through the table below, so this event needs a handler even though
   nothing is done with it. */
static void on_global_remove(void* data, struct wl_registry* registry, uint32_t name) {
    (void)data;
    (void)registry;
    (void)name;
}

static const struct wl_registry_listener registry_listener = {on_global, on_global_remove};

struct named_key {
    const char* name;
    unsigned code;
};

static const struct named_key named_keys[] = {
    {"ctrl", KEY_LEFTCTRL}, {"shift", KEY_LEFTSHIFT},     {"alt", KEY_LEFTALT}, {"super", KEY_LEFTMETA},
    {"space", KEY_SPACE},   {"enter", KEY_ENTER},         {"escape", KEY_ESC},  {"tab", KEY_TAB},
    {"f4", KEY_F4},         {"backspace", KEY_BACKSPACE},
};

/* Printable ASCII on a US layout: the key, and whether Shift is held. */
static const char plain[] = "`1234567890-=qwertyuiop[]\\asdfghjkl;'zxcvbnm,./ ";
/* Kept in step with plain and codes: one index means the same key in all three. '!' is at 1 here,
   '1' is at 1 in plain, and codes[1] is KEY_1. A character added to one must be added to the
   others at the same place. */
static const char shifted[] = "~!@#$%^&*()_+QWERTYUIOP{}|ASDFGHJKL:\"ZXCVBNM<>? ";
static const unsigned codes[] = {
    KEY_GRAVE, KEY_1,         KEY_2,          KEY_3,          KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9, KEY_0,
    KEY_MINUS, KEY_EQUAL,     KEY_Q,          KEY_W,          KEY_E, KEY_R, KEY_T, KEY_Y, KEY_U, KEY_I, KEY_O,
    KEY_P,     KEY_LEFTBRACE, KEY_RIGHTBRACE, KEY_BACKSLASH,  KEY_A, KEY_S, KEY_D, KEY_F, KEY_G, KEY_H, KEY_J,
    KEY_K,     KEY_L,         KEY_SEMICOLON,  KEY_APOSTROPHE, KEY_Z, KEY_X, KEY_C, KEY_V, KEY_B, KEY_N, KEY_M,
    KEY_COMMA, KEY_DOT,       KEY_SLASH,      KEY_SPACE,
};

/* Only queues the request; the roundtrip that main makes after each command sends it and waits for
   the compositor. */
static void key(unsigned code, int pressed) { org_kde_kwin_fake_input_keyboard_key(fake_input, code, pressed ? 1 : 0); }

/* Looks for a word in named_keys, ignoring case, then takes a single character from plain. Returns
   0 and leaves *code alone when neither matches. */
static int named(const char* name, unsigned* code) {
    for (size_t i = 0; i < sizeof named_keys / sizeof named_keys[0]; ++i) {
        if (strcasecmp(named_keys[i].name, name) == 0) {
            *code = named_keys[i].code;
            return 1;
        }
    }
    if (strlen(name) == 1) {
        /* Setting bit 0x20 turns a capital into its small letter, 'A' (0x41) into 'a' (0x61), and
           leaves digits as they are. Shift is not implied; the combination has to name it. */
        const char* at = strchr(plain, name[0] | 0x20);
        if (at != NULL) {
            *code = codes[at - plain];
            return 1;
        }
    }
    return 0;
}

/* Resolves every name before pressing anything, so an unknown key leaves no modifier held down.
   For ctrl+shift+space it presses in that order and releases space, shift, ctrl. strtok cuts the
   caller's buffer apart as it goes. */
static const char* press_combination(char* combination) {
    unsigned held[8];
    size_t count = 0;
    for (char* part = strtok(combination, "+"); part != NULL; part = strtok(NULL, "+")) {
        /* The count is tested first, so a ninth part is refused before held[8] could be written. */
        if (count == 8 || !named(part, &held[count])) return "unknown key";
        ++count;
    }
    for (size_t i = 0; i < count; ++i) key(held[i], 1);
    for (size_t i = count; i > 0; --i) key(held[i - 1], 0);
    return NULL;
}

/* Sends keys as it reads, so an unsupported character stops it with the earlier ones already
   queued. */
static const char* type_text(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        const char* at = strchr(plain, *c);
        int shift = 0;
        if (at == NULL) {
            at = strchr(shifted, *c);
            shift = 1;
        }
        if (at == NULL) return "not a US-layout character";
        /* The offset must be taken from the string that matched. 'A' is absent from plain and at
           26 in shifted, and codes[26] is KEY_A. */
        unsigned code = codes[at - (shift ? shifted : plain)];
        if (shift) key(KEY_LEFTSHIFT, 1);
        key(code, 1);
        key(code, 0);
        if (shift) key(KEY_LEFTSHIFT, 0);
    }
    return NULL;
}

int main(void) {
    struct wl_display* display = wl_display_connect(NULL);
    if (display == NULL) {
        fprintf(stderr, "fake_input: no Wayland display\n");
        return 1;
    }
    struct wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &registry_listener, NULL);
    /* Globals arrive as events, so fake_input can only be judged once this roundtrip has run
       on_global. */
    wl_display_roundtrip(display);
    if (fake_input == NULL) {
        fprintf(stderr, "fake_input: the compositor offers no org_kde_kwin_fake_input v4\n");
        return 1;
    }
    org_kde_kwin_fake_input_authenticate(fake_input, "brenlo tests", "end-to-end tests type keys");
    wl_display_roundtrip(display);
    printf("ready\n");
    /* Output to a pipe is buffered in blocks; without a flush, a driver waiting for this line or
       for an answer would hang. */
    fflush(stdout);

    char line[4096];
    while (fgets(line, sizeof line, stdin) != NULL) {
        line[strcspn(line, "\n")] = '\0';
        const char* error = "unknown command";
        if (strncmp(line, "keys ", 5) == 0) {
            error = press_combination(line + 5);
        } else if (strncmp(line, "type ", 5) == 0) {
            error = type_text(line + 5);
        }
        /* Done after failed commands too, so that keys queued before the error still go out, and
           done before answering, so that "ok" means the compositor has handled the requests. A
           lost connection replaces any earlier result. */
        if (wl_display_roundtrip(display) < 0) error = "the compositor went away";
        if (error != NULL) {
            printf("error: %s\n", error);
        } else {
            printf("ok\n");
        }
        fflush(stdout);
    }
    wl_display_disconnect(display);
    return 0;
}
