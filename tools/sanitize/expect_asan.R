# Stops unless this R process runs with the AddressSanitizer runtime and the
# loaded tolmaric.so is instrumented (it references __asan_init).
expect_asan <- function() {
  suppressPackageStartupMessages(library(tolmaric))
  maps <- readLines("/proc/self/maps", warn = FALSE)
  dll <- getLoadedDLLs()[["tolmaric"]][["path"]]
  # nm runs without the preloaded runtime, so it cannot leave a report.
  syms <- system2("env", c("-u", "LD_PRELOAD", "nm", "-D", shQuote(dll)), stdout = TRUE)
  if (!any(grepl("libasan", maps)) || !any(grepl("__asan_init", syms))) {
    stop(sprintf("not a sanitizer run: runtime %s, %s %s",
                 if (any(grepl("libasan", maps))) "loaded" else "missing", dll,
                 if (any(grepl("__asan_init", syms))) "instrumented" else "not instrumented"))
  }
  message("sanitizer runtime loaded; ", dll, " is instrumented")
}
