# Fails when a translatable text of the window (tr() in src/ui) has no Russian translation:
# lupdate brings a copy of the translation file up to date with the sources, and every
# message it marks unfinished (new, or changed since it was translated) is listed.
#   cmake -DLUPDATE=... -DSOURCE_DIR=... -DWORK_DIR=... -P check_translations.cmake
set(ts "${WORK_DIR}/ahrscope_ru.ts")
file(MAKE_DIRECTORY "${WORK_DIR}")
file(COPY_FILE "${SOURCE_DIR}/src/ui/translations/ahrscope_ru.ts" "${ts}")
execute_process(
  COMMAND "${LUPDATE}" -silent -I "${SOURCE_DIR}/src" "${SOURCE_DIR}/src/ui" -ts "${ts}"
          -locations none -no-obsolete
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "lupdate failed (${result})")
endif()
file(READ "${ts}" text)
# A ";" would split the texts as a CMake list.
string(REPLACE ";" "<semicolon>" text "${text}")
string(REGEX MATCHALL "<source>[^<]*</source>[^<]*(<comment>[^<]*</comment>[^<]*)?<translation type=\"unfinished\""
       missing "${text}")
list(LENGTH missing count)
if(count GREATER 0)
  set(sources "")
  foreach(entry IN LISTS missing)
    string(REGEX REPLACE "^<source>([^<]*)</source>.*" "\\1" source "${entry}")
    string(REPLACE "<semicolon>" ";" source "${source}")
    string(APPEND sources "\n  ${source}")
  endforeach()
  message(FATAL_ERROR "${count} texts have no Russian translation in "
                      "src/ui/translations/ahrscope_ru.ts (cmake --build build --target "
                      "update_translations, then translate them):${sources}")
endif()
