# qpdf 11's <qpdf/JSON.hh> defines, inside class JSON, a nested struct holding a
# std::vector<JSON> whose virtual destructor is defaulted in its body. Clang
# defines that destructor where it is declared, and with libstdc++'s C++20
# constexpr vector that instantiates ~vector<JSON>() while JSON is still
# incomplete: every file including a qpdf header fails to compile (gcc defers the
# definition and is fine). For clang builds, a copy of the header is generated
# whose only change is that this destructor is defined inline after class JSON
# is complete (the same definition, moved), and it is put ahead of the system
# headers. A qpdf whose header lacks the line needs no copy.
set(_qpdf_json "")
foreach(dir ${QPDF_INCLUDE_DIRS} ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES} /usr/include)
  if(EXISTS ${dir}/qpdf/JSON.hh)
    set(_qpdf_json ${dir}/qpdf/JSON.hh)
    break()
  endif()
endforeach()
if(_qpdf_json)
  file(READ ${_qpdf_json} _text)
  set(_inline "        virtual ~JSON_array() = default;")
  string(FIND "${_text}" "${_inline}" _at)
  if(_at GREATER -1)
    string(REPLACE "${_inline}" "        virtual ~JSON_array();" _text "${_text}")
    string(REPLACE "#endif // JSON_HH"
      "inline JSON::JSON_array::~JSON_array() = default;\n\n#endif // JSON_HH" _text "${_text}")
    set(_copy ${CMAKE_BINARY_DIR}/clang-qpdf-include)
    set(_old "")
    if(EXISTS ${_copy}/qpdf/JSON.hh)
      file(READ ${_copy}/qpdf/JSON.hh _old)
    endif()
    if(NOT _old STREQUAL _text)  # rewritten only when it changes: no needless rebuilds
      file(WRITE ${_copy}/qpdf/JSON.hh "${_text}")
    endif()
    include_directories(BEFORE SYSTEM ${_copy})
    message(STATUS "clang: using ${_copy}/qpdf/JSON.hh (destructor of JSON_array defined after JSON)")
  endif()
endif()
