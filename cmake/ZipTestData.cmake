# The zip archives of the unzip tests, made at build time by Python's zipfile and the zip tool
# (packages python3 and zip, scripts/setup.sh) through tests/unit/make_zip_archives.py, into
# ${ZV_ZIP_DATA_DIR}: archives as real tools write them, and damaged ones made from them. The tests
# report a missing archive, and the tool that makes it, as a failure.
set(ZV_ZIP_DATA_DIR ${CMAKE_BINARY_DIR}/zip-data)
find_program(ZV_PYTHON3 python3)
find_program(ZV_ZIP zip)
set(zv_zip_stamp ${ZV_ZIP_DATA_DIR}/.made)
if(ZV_PYTHON3 AND ZV_ZIP)
  add_custom_command(
    OUTPUT ${zv_zip_stamp}
    COMMAND ${ZV_PYTHON3} ${CMAKE_SOURCE_DIR}/tests/unit/make_zip_archives.py ${ZV_ZIP_DATA_DIR}
    COMMAND ${CMAKE_COMMAND} -E touch ${zv_zip_stamp}
    DEPENDS ${CMAKE_SOURCE_DIR}/tests/unit/make_zip_archives.py
    COMMENT "Making the zip archives of the unzip tests"
    VERBATIM)
  add_custom_target(zip_test_data ALL DEPENDS ${zv_zip_stamp})
else()
  message(STATUS "python3 or zip not found (package zip): the unzip tests of real tools' archives will fail")
  add_custom_target(zip_test_data)
endif()
