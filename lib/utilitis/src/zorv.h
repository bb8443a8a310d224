// The whole Zorv runtime library: include this one header to use all of it,
// and link libutilitis.a. Every public header of every module is listed here.
#pragma once

// error
// The start-up counters are built in include order.
// clang-format off
#include "error/startup.h"
#include "error/numeric_constants.h"
#include "error/errhandler.h"
#include "error/throw_spec.h"
#include "error/zrExp.h"
#include "error/errmsg.h"
#include "error/sysinfo.h"
#include "error/global_lock.h"
// clang-format on

// dir
#include "dir/cdir.h"
#include "dir/dir_cookie.h"
#include "dir/posix_dir.h"

// file
#include "file/byteio.h"
#include "file/cfile.h"
#include "file/dataobj.h"
#include "file/dataobj_handle.h"
#include "file/errno_text.h"
#include "file/file_codes.h"
#include "file/mapping.h"
#include "file/periodfile.h"
#include "file/pipe.h"
#include "file/proc_maps.h"
#include "file/seekable.h"
#include "file/sysfile.h"
#include "file/wholefile.h"

// isxf
#include "isxf/isxf_basic.h"
#include "isxf/isxf_fetch.h"
#include "isxf/isxf_reader.h"
#include "isxf/isxf_writer.h"
#include "isxf/raw_mem_io.h"

// log
#include "log/global_log.h"
#include "log/log.h"
#include "log/log_handle.h"
#include "log/log_level.h"
#include "log/logger.h"
#include "log/logging_thread.h"

// misc
#include "misc/env_expand.h"
#include "misc/environment.h"
#include "misc/line_ending.h"
#include "misc/program_path.h"
#include "misc/system_calls.h"

// unicode
#include "unicode/unicode_props.h"

// regex
#include "regex/are.h"
#include "regex/regex_compile.h"
#include "regex/regex_handle.h"
#include "regex/regex_scan.h"
#include "regex/regex_search.h"
#include "regex/regex_stream.h"

// csv
#include "csv/csv_parser.h"
#include "csv/csv_table.h"
#include "csv/csv_writer.h"

// registry
#include "registry/fake_registry.h"
#include "registry/reg_expand.h"
#include "registry/reg_names.h"
#include "registry/reg_text_forms.h"
#include "registry/registry_init.h"
#include "registry/string_set.h"

// envMgr
#include "envMgr/env_mgr.h"

// string
#include "string/alias_tables.h"
#include "string/chartraits.h"
#include "string/delim_impl.h"
#include "string/escape.h"
#include "string/expand.h"
#include "string/format.h"
#include "string/int_parse.h"
#include "string/int_text.h"
#include "string/match_cmd.h"
#include "string/nocase.h"
#include "string/number_parse.h"
#include "string/number_text.h"
#include "string/split.h"
#include "string/stream_io.h"
#include "string/stringEx.h"
#include "string/trim.h"
#include "string/wildcard.h"

// process
#include "process/cmdline_args.h"
#include "process/exit_table.h"
#include "process/process.h"
#include "process/process_create.h"
#include "process/process_id.h"
#include "process/process_sched.h"

// sync
#include "sync/deadline.h"
#include "sync/event.h"
#include "sync/fast_count_lock.h"
#include "sync/fast_lock.h"
#include "sync/mutex.h"
#include "sync/proc_event.h"
#include "sync/proc_mutex.h"
#include "sync/proc_rwlock.h"
#include "sync/proc_sem.h"
#include "sync/rwlock.h"
#include "sync/sem.h"
#include "sync/shmem.h"

// time
#include "time/clock.h"
#include "time/local_zone.h"
#include "time/time_format.h"
#include "time/time_module.h"
#include "time/time_value.h"
#include "time/time_zone.h"

// TextConv
#include "TextConv/charset_groups.h"
#include "TextConv/enc_table.h"
#include "TextConv/iconv_conv.h"
#include "TextConv/icu_conv.h"
#include "TextConv/locale_conv.h"
#include "TextConv/text_conv.h"

// dll
#include "dll/dll_loader.h"

// thread
#include "thread/affinity.h"
#include "thread/cancel_guard.h"
#include "thread/cpu_mask.h"
#include "thread/sched.h"
#include "thread/sleep.h"
#include "thread/thread.h"
#include "thread/thread_caches.h"
#include "thread/tls.h"
