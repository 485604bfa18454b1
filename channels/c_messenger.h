#ifndef VELKANI_C_MESSENGER_H
#define VELKANI_C_MESSENGER_H

/* The plain C form of a channel messenger, handed from the host to the app at
 * start. Only bytes cross it. Every call happens on the main thread. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VelkaniReplyToken VelkaniReplyToken;

/* Receives the reply to a sent message; size 0 means not implemented. */
typedef void (*VelkaniReplyFn)(void* user, const uint8_t* data, size_t size);
/* Handles a message; must answer through respond() exactly once. */
typedef void (*VelkaniHandlerFn)(void* user, const uint8_t* data, size_t size, VelkaniReplyToken* token);

typedef struct VelkaniMessenger {
    void* context;
    void (*send)(void* context, const char* channel, const uint8_t* data, size_t size, VelkaniReplyFn on_reply,
        void* reply_user);
    /* A NULL handler removes the channel's handler. */
    void (*set_handler)(void* context, const char* channel, VelkaniHandlerFn handler, void* handler_user);
    void (*respond)(void* context, VelkaniReplyToken* token, const uint8_t* data, size_t size);
} VelkaniMessenger;

/* What the host passes to the app's entry point. */
typedef struct VelkaniAppContext {
    int argc; /* arguments after the program name */
    const char* const* argv; /* UTF-8 */
    const VelkaniMessenger* messenger;
    void* window; /* the host's top-level QQuickWindow */
} VelkaniAppContext;

/* The app library's one entry point; 0 on success. */
typedef int (*VelkaniAppMainFn)(const VelkaniAppContext* context);
#define VELKANI_APP_MAIN_SYMBOL "velkani_app_main"

/* Records the exception being handled as one the app did not catch; the
 * host calls it from inside the handler that caught an exception escaping
 * the app's event handling. */
typedef void (*VelkaniReportUncaughtFn)(void);
#define VELKANI_REPORT_UNCAUGHT_SYMBOL "velkani_report_uncaught"

/* The per-user single-instance name: the primary instance holds the lock
 * "<name>.lock" and listens on the socket "<name>", both in the user's
 * runtime folder. */
#define VELKANI_INSTANCE_NAME "Ostrafen.VelkaniBeta"

/* The desktop entry the host writes for an unpackaged copy ("<name>.desktop"
 * in the user's applications folder), which the app's notifications name. */
#define VELKANI_DESKTOP_ENTRY "velkani"

/* Hands the link among a later launch's arguments (UTF-8, after the program
 * name) to the user's running instance and asks it to come to the front.
 * 1 when a running instance took it, 0 when none answered. */
typedef int (*VelkaniSendAppLinkFn)(int argc, const char* const* argv);
#define VELKANI_SEND_APP_LINK_SYMBOL "velkani_send_app_link_to_instance"

#ifdef __cplusplus
}
#endif

#endif
