# Renders resources/artwork into PNG files at build time and compiles them
# into varnick_ui under :/artwork/<number>.png.
