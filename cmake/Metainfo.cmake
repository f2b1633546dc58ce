# Run with cmake -P: writes the AppStream metainfo OUTPUT from SOURCE with the version, the release
# date and, when SCREENSHOT_URL is given, the screenshot at that address. AppStream only accepts
# screenshots at a web address, so without one the file carries no screenshot element at all.
set(PROJECT_VERSION "${VERSION}")
set(QUORVANE_RELEASE_DATE "${RELEASE_DATE}")
set(QUORVANE_SCREENSHOTS "")
if(SCREENSHOT_URL)
  set(QUORVANE_SCREENSHOTS "
  <screenshots>
    <screenshot type=\"default\">
      <caption>An expansion's programs planned for the MPC 2000XL</caption>
      <image>${SCREENSHOT_URL}</image>
    </screenshot>
  </screenshots>")
endif()
configure_file("${SOURCE}" "${OUTPUT}" @ONLY)
