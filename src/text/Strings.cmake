# The built-in English string table, compiled into varnick_text as
# :/strings/English.lang and parsed at first use.
qt_add_resources(varnick_text "strings"
  PREFIX "/strings"
  BASE ${PROJECT_SOURCE_DIR}/resources/strings
  FILES ${PROJECT_SOURCE_DIR}/resources/strings/English.lang
)
