# SPDX-License-Identifier: GPL-3.0-or-later
# Writes the AppStream metainfo from its template:
#   cmake -DTEMPLATE=in -DOUTPUT=out -DVERSION=x.y.z -DRELEASE_DATE=yyyy-mm-dd
#         [-DHOMEPAGE=url] [-DSCREENSHOT_URL=url] -P Metainfo.cmake
# AppStream takes only web addresses for the homepage and the screenshot, so
# each entry is left out until the project has an address for it.
set(HOMEPAGE_ENTRY "")
if(HOMEPAGE)
  set(HOMEPAGE_ENTRY "  <url type=\"homepage\">${HOMEPAGE}</url>\n")
endif()
set(SCREENSHOTS "")
if(SCREENSHOT_URL)
  string(CONCAT SCREENSHOTS
         "  <screenshots>\n"
         "    <screenshot type=\"default\">\n"
         "      <caption>The window with a tree listing</caption>\n"
         "      <image>${SCREENSHOT_URL}</image>\n"
         "    </screenshot>\n"
         "  </screenshots>\n")
endif()
configure_file(${TEMPLATE} ${OUTPUT} @ONLY)
