# The built-in English string table, compiled into varnick_ui.
