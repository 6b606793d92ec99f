#pragma once
// The trace library: categories, appenders and layouts kept in named registries, filled from
// log4crc.xml and used by the facade under its mutex. Every deliverable that compiles these
// sources holds its own instance (registries, settings, configuration).
//
// Priorities (lower is more severe): FATAL 0, ALERT 100, CRIT 200, ERROR 300, WARN 400,
// NOTICE 500, INFO 600, DEBUG 700, TRACE 800, NOTSET 900, UNKNOWN 1000. 1100 answers a label
// that matches no priority; 350 marks a category whose priority nobody has set.
#include <sys/time.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "export.h"

enum {
  LOG4C_PRIORITY_FATAL = 0,
  LOG4C_PRIORITY_ALERT = 100,
  LOG4C_PRIORITY_CRIT = 200,
  LOG4C_PRIORITY_ERROR = 300,
  LOG4C_PRIORITY_WARN = 400,
  LOG4C_PRIORITY_NOTICE = 500,
  LOG4C_PRIORITY_INFO = 600,
  LOG4C_PRIORITY_DEBUG = 700,
  LOG4C_PRIORITY_TRACE = 800,
  LOG4C_PRIORITY_NOTSET = 900,
  LOG4C_PRIORITY_UNKNOWN = 1000,
  LOG4C_PRIORITY_NON_DEFINIE = 350,  // category whose priority is not set
  LOG4C_PRIORITY_INVALIDE = 1100,    // no valid priority found
};

// Kind of a logging event: function entry, function exit, plain message.
enum { LOG4C_EVT_DEBUT = 0, LOG4C_EVT_FIN = 1, LOG4C_EVT_MESSAGE = 2 };

inline constexpr const char* LOG4C_CATEGORY_DEFAULT = "root";
inline constexpr const char* LOG4C_VERSION_TEXTE = "3.00.10";

struct log4c_appender_t;
struct log4c_layout_t;

// One event, built for one append and never kept.
struct log4c_logging_event_t {
  const char* evt_category = nullptr;   // the category written to
  int evt_priority = 0;
  const char* evt_msg = nullptr;        // message, or the title of a dump
  int evt_kind = LOG4C_EVT_MESSAGE;
  uint32_t evt_indentation = 0;         // depth of the chosen appender at build time
  const char* evt_rendered_msg = nullptr;
  size_t evt_buffer_len = 0;            // dump length, 0 for a message
  const unsigned char* evt_buffer = nullptr;
  int evt_bytes_per_line = 0;
  timeval evt_timestamp{};
};

struct log4c_category_t {
  std::string name;
  int priority = LOG4C_PRIORITY_NON_DEFINIE;
  int additivity = 1;
  log4c_category_t* parent = nullptr;   // none only for "root"
  log4c_appender_t* appender = nullptr;
};

struct log4c_appender_type_t {
  const char* name;
  int (*open)(log4c_appender_t*);
  int (*append)(log4c_appender_t*, const log4c_logging_event_t*);
  int (*close)(log4c_appender_t*);
};

struct log4c_appender_t {
  std::string name;                     // the file path for a file appender
  const log4c_appender_type_t* type = nullptr;
  log4c_layout_t* layout = nullptr;
  int isopen = 0;
  void* udata = nullptr;                // stream: the open file's record; stream2: its state record
  uint32_t nb_indentation = 0;
};

struct log4c_layout_type_t {
  const char* name;
  const char* (*format)(const log4c_layout_t*, const log4c_logging_event_t*);
};

struct log4c_layout_t {
  std::string name;
  const log4c_layout_type_t* type = nullptr;
  void* udata = nullptr;
};

// Rolling policies are read from the configuration and kept; no appender type uses them.
struct log4c_rollingpolicy_type_t {
  const char* name;
};

struct log4c_rollingpolicy_t {
  std::string name;
  const log4c_rollingpolicy_type_t* type = nullptr;
  std::string type_name;
  long maxsize = 20480;
  int maxnum = 5;
  void* udata = nullptr;
};

// The configuration record: kept across a termination and a new initialisation.
struct log4c_rc_t {
  struct {
    int nocleanup;
    int bufsize;  // 0 or less: a buffer sized to each message
    int debug;    // stored only
    int reread;   // stored only
  } config;
};
extern log4c_rc_t* const log4c_rc;

// Stream2 flag: no buffering.
inline constexpr int LOG4C_STREAM2_UNBUFFERED = 0x01;

// XML document model of the configuration reader and writer. A comment is a child named
// "#comment" whose value is the comment's text.
struct sd_domnode_t {
  std::string name;
  std::optional<std::string> value;
  std::vector<std::unique_ptr<sd_domnode_t>> children;
  std::vector<std::unique_ptr<sd_domnode_t>> attrs;
};

// Priorities
THELVANE_EXPORT const char* log4c_priority_to_string(int a_priority);
THELVANE_EXPORT int log4c_priority_to_int(const char* a_priority_name);

// Categories
THELVANE_EXPORT log4c_category_t* log4c_category_get(const char* a_name);
THELVANE_EXPORT log4c_category_t* log4c_category_new(const char* a_name);
THELVANE_EXPORT void log4c_category_delete(log4c_category_t* a_category);
THELVANE_EXPORT const char* log4c_category_get_name(const log4c_category_t* a_category);
THELVANE_EXPORT int log4c_category_get_priority(const log4c_category_t* a_category);
THELVANE_EXPORT int log4c_category_get_chainedpriority(const log4c_category_t* a_category);
THELVANE_EXPORT const log4c_appender_t* log4c_category_get_appender(
    const log4c_category_t* a_category);
THELVANE_EXPORT int log4c_category_get_additivity(const log4c_category_t* a_category);
THELVANE_EXPORT int log4c_category_set_priority(log4c_category_t* a_category, int a_priority);
THELVANE_EXPORT const log4c_appender_t* log4c_category_set_appender(
    log4c_category_t* a_category, log4c_appender_t* a_appender);
THELVANE_EXPORT int log4c_category_set_additivity(log4c_category_t* a_category, int a_additivity);
THELVANE_EXPORT int log4c_category_list(log4c_category_t** a_cats, int a_ncats);
THELVANE_EXPORT void log4c_category_log(const log4c_category_t* a_category, int a_priority,
                                        const char* a_format, ...)
    __attribute__((format(printf, 3, 4)));
THELVANE_EXPORT void log4c_category_log_start(const log4c_category_t* a_category, int a_priority,
                                              const char* a_format, ...)
    __attribute__((format(printf, 3, 4)));
THELVANE_EXPORT void log4c_category_log_end(const log4c_category_t* a_category, int a_priority,
                                            const char* a_format, ...)
    __attribute__((format(printf, 3, 4)));
THELVANE_EXPORT void log4c_category_log_unformated(const log4c_category_t* a_category,
                                                   int a_priority, const char* a_text);
THELVANE_EXPORT void log4c_category_log_buffer(const log4c_category_t* a_category, int a_priority,
                                               const char* a_title, const void* a_data,
                                               size_t a_len, int a_bytes_per_line);
THELVANE_EXPORT void log4c_category_print(const log4c_category_t* a_category, FILE* a_stream);

// Appenders
THELVANE_EXPORT log4c_appender_t* log4c_appender_get(const char* a_name);
THELVANE_EXPORT log4c_appender_t* log4c_appender_new(const char* a_name);
THELVANE_EXPORT void log4c_appender_delete(log4c_appender_t* a_appender);
THELVANE_EXPORT int log4c_appender_open(log4c_appender_t* a_appender);
THELVANE_EXPORT int log4c_appender_append(log4c_appender_t* a_appender,
                                          log4c_logging_event_t* a_event);
THELVANE_EXPORT int log4c_appender_close(log4c_appender_t* a_appender);
THELVANE_EXPORT const char* log4c_appender_get_name(const log4c_appender_t* a_appender);
THELVANE_EXPORT const char* log4c_appender_set_name(log4c_appender_t* a_appender,
                                                    const char* a_name);
THELVANE_EXPORT const log4c_appender_type_t* log4c_appender_get_type(
    const log4c_appender_t* a_appender);
THELVANE_EXPORT const log4c_appender_type_t* log4c_appender_set_type(
    log4c_appender_t* a_appender, const log4c_appender_type_t* a_type);
THELVANE_EXPORT const log4c_layout_t* log4c_appender_get_layout(const log4c_appender_t* a_appender);
THELVANE_EXPORT const log4c_layout_t* log4c_appender_set_layout(log4c_appender_t* a_appender,
                                                                log4c_layout_t* a_layout);
THELVANE_EXPORT void* log4c_appender_get_udata(const log4c_appender_t* a_appender);
THELVANE_EXPORT void* log4c_appender_set_udata(log4c_appender_t* a_appender, void* a_udata);
THELVANE_EXPORT uint32_t log4c_appender_get_nb_indentation(const log4c_appender_t* a_appender);
THELVANE_EXPORT uint32_t log4c_appender_set_nb_indentation(log4c_appender_t* a_appender,
                                                           uint32_t a_depth);
THELVANE_EXPORT void log4c_appender_print(const log4c_appender_t* a_appender, FILE* a_stream);
THELVANE_EXPORT int log4c_stream2_set_fp(log4c_appender_t* a_appender, FILE* a_fp);
THELVANE_EXPORT FILE* log4c_stream2_get_fp(log4c_appender_t* a_appender);
THELVANE_EXPORT int log4c_stream2_set_flags(log4c_appender_t* a_appender, int a_flags);
THELVANE_EXPORT int log4c_stream2_get_flags(log4c_appender_t* a_appender);

// Layouts
THELVANE_EXPORT log4c_layout_t* log4c_layout_get(const char* a_name);
THELVANE_EXPORT log4c_layout_t* log4c_layout_new(const char* a_name);
THELVANE_EXPORT void log4c_layout_delete(log4c_layout_t* a_layout);
THELVANE_EXPORT const char* log4c_layout_format(const log4c_layout_t* a_layout,
                                                const log4c_logging_event_t* a_event);
THELVANE_EXPORT const log4c_layout_type_t* log4c_layout_get_type(const log4c_layout_t* a_layout);
THELVANE_EXPORT const log4c_layout_type_t* log4c_layout_set_type(
    log4c_layout_t* a_layout, const log4c_layout_type_t* a_type);
THELVANE_EXPORT void* log4c_layout_get_udata(const log4c_layout_t* a_layout);
THELVANE_EXPORT void* log4c_layout_set_udata(log4c_layout_t* a_layout, void* a_udata);
THELVANE_EXPORT void log4c_layout_print(const log4c_layout_t* a_layout, FILE* a_stream);
// Indentation text of an event of depth `a_depth` and kind `a_kind`.
THELVANE_EXPORT const char* layout_format_indentation(uint32_t a_depth, int a_kind);
THELVANE_EXPORT const char* basic_format_message(const log4c_logging_event_t* a_event);
THELVANE_EXPORT const char* basic_format_buffer(const log4c_logging_event_t* a_event);
THELVANE_EXPORT const char* dated_format_entete(const log4c_logging_event_t* a_event);
THELVANE_EXPORT const char* dated_format_message(const log4c_logging_event_t* a_event);
THELVANE_EXPORT const char* dated_format_buffer(const log4c_logging_event_t* a_event);

// Types
THELVANE_EXPORT const log4c_appender_type_t* log4c_appender_type_get(const char* a_name);
THELVANE_EXPORT const log4c_appender_type_t* log4c_appender_type_set(
    const log4c_appender_type_t* a_type);
THELVANE_EXPORT const log4c_layout_type_t* log4c_layout_type_get(const char* a_name);
THELVANE_EXPORT const log4c_layout_type_t* log4c_layout_type_set(const log4c_layout_type_t* a_type);
THELVANE_EXPORT const log4c_rollingpolicy_type_t* log4c_rollingpolicy_type_get(const char* a_name);
THELVANE_EXPORT const log4c_rollingpolicy_type_t* log4c_rollingpolicy_type_set(
    const log4c_rollingpolicy_type_t* a_type);
THELVANE_EXPORT void log4c_appender_types_free(void);
THELVANE_EXPORT void log4c_layout_types_free(void);
THELVANE_EXPORT void log4c_appender_types_print(FILE* a_stream);
THELVANE_EXPORT void log4c_layout_types_print(FILE* a_stream);
THELVANE_EXPORT void log4c_rollingpolicy_types_print(FILE* a_stream);
THELVANE_EXPORT void log4c_rollingpolicy_print(const log4c_rollingpolicy_t* a_policy,
                                               FILE* a_stream);
THELVANE_EXPORT void log4c_dump_all_types(FILE* a_stream);
THELVANE_EXPORT void log4c_dump_all_instances(FILE* a_stream);

// Configuration
THELVANE_EXPORT int log4c_init(const char* a_directory, const char* a_appender);
THELVANE_EXPORT int log4c_fini(void);
THELVANE_EXPORT int log4c_load(const char* a_filename);
THELVANE_EXPORT int log4c_rc_load(log4c_rc_t* a_rc, const char* a_filename);
THELVANE_EXPORT int log4c_isInit(void);
THELVANE_EXPORT const char* log4c_version(void);
THELVANE_EXPORT int log4c_change_category_log_level(const char* a_filename,
                                                    const char* a_category,
                                                    const char* a_priority);
THELVANE_EXPORT int log4c_get_log_level(const char* a_filename, const char* a_category);
THELVANE_EXPORT int log4c_create_log_directory(const char* a_path);
// *a_text is a malloc'd text; on success it is replaced (realloc) by its expansion.
THELVANE_EXPORT int log4c_expand_path_variables(char** a_text);
THELVANE_EXPORT int log4c_str_to_uint32(const char* a_text, uint32_t* a_value);
THELVANE_EXPORT char* log4c_str_trim(char* a_text);
THELVANE_EXPORT int log4c_set_read_write_permissions(const char* a_path);
THELVANE_EXPORT void log4c_reread(void);
THELVANE_EXPORT void __log4c_init(void);
THELVANE_EXPORT void __log4c_fini(void);
// *a_copy receives a malloc'd copy of the variable's value (free it); 0 found, 1 not.
THELVANE_EXPORT int log4c_get_key_environnement(const char* a_name, char** a_copy);

// XML reader and writer
THELVANE_EXPORT sd_domnode_t* sd_domnode_new(const char* a_name, const char* a_value);
THELVANE_EXPORT void sd_domnode_delete(sd_domnode_t* a_node);
THELVANE_EXPORT int sd_domnode_load(sd_domnode_t* a_node, const char* a_filename);
THELVANE_EXPORT int sd_domnode_fread(sd_domnode_t* a_node, FILE* a_stream);
THELVANE_EXPORT int sd_domnode_read(sd_domnode_t* a_node, const char* a_buffer, size_t a_size);
THELVANE_EXPORT int sd_domnode_fwrite(const sd_domnode_t* a_node, FILE* a_stream);
THELVANE_EXPORT int sd_domnode_store(const sd_domnode_t* a_node, const char* a_filename);
THELVANE_EXPORT int sd_domnode_write(sd_domnode_t* a_node, char** a_buffer, size_t* a_size);
THELVANE_EXPORT sd_domnode_t* sd_domnode_search(const sd_domnode_t* a_node, const char* a_name);
THELVANE_EXPORT sd_domnode_t* sd_domnode_attrs_get(const sd_domnode_t* a_node, const char* a_name);
THELVANE_EXPORT sd_domnode_t* sd_domnode_attrs_put(sd_domnode_t* a_node, sd_domnode_t* a_attr);
THELVANE_EXPORT sd_domnode_t* sd_domnode_attrs_remove(sd_domnode_t* a_node, const char* a_name);

// The library's own diagnostics, on the standard error stream when SD_DEBUG, respectively
// SD_ERROR, is set.
THELVANE_EXPORT void sd_debug(const char* a_format, ...) __attribute__((format(printf, 1, 2)));
THELVANE_EXPORT void sd_error(const char* a_format, ...) __attribute__((format(printf, 1, 2)));
