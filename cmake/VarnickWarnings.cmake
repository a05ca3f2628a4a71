# varnick_warnings(target): the house warning set, errors when VARNICK_WERROR is on.
function(varnick_warnings target)
  target_compile_options(${target} PRIVATE
    -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Wold-style-cast
    -Woverloaded-virtual -Wformat=2)
  if(VARNICK_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()
