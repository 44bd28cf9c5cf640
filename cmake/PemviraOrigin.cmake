# The check of PEMVIRA_PRODUCTION_ORIGIN, kept apart so that a script can run it on its own.
#
# An origin as the URL Standard serialises it: a lower-case scheme, "://", a lower-case host (a
# name, an IPv4 address or a bracketed IPv6 address) and an optional port; no user, path, query,
# fragment or trailing slash. The permission table matches pages against it.
function(pemvira_origin_problem value out)
  set(problem "")
  if(NOT value MATCHES "^([a-z][a-z0-9+.-]*)://(\\[[0-9a-f:.]+\\]|[^][/?#@:\\\\ A-Z]+)(:([0-9]+))?$")
    set(problem "not scheme://host[:port] in lower case with nothing after it")
  elseif(NOT CMAKE_MATCH_4 STREQUAL "" AND CMAKE_MATCH_4 GREATER 65535)
    set(problem "port out of range")
  elseif(CMAKE_MATCH_2 MATCHES "^\\.|\\.\\.|\\.$")
    set(problem "empty label in the host")
  endif()
  set(${out} "${problem}" PARENT_SCOPE)
endfunction()
