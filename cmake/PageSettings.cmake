# The studio page's settings, written at configure time into one carried file,
# /settings.js, that the page reads before anything else. A deployment sets them
# as cache variables (-DVANTREL_FIREBASE_API_KEY=... and so on); the defaults use
# the libraries carried under /vendor/ and the local identity emulator.

set(VANTREL_EDITOR_LOCATION "/vendor/monaco-editor/min/vs" CACHE STRING "Folder of the editor library's AMD modules (min/vs)")
set(VANTREL_MARKED_LOCATION "/vendor/marked/marked.min.js" CACHE STRING "Address of the Markdown parser script")
set(VANTREL_SANITIZER_LOCATION "/vendor/dompurify/purify.min.js" CACHE STRING "Address of the HTML sanitiser script")
set(VANTREL_IDENTITY_LOCATION "/vendor/firebase" CACHE STRING "Folder holding firebase-app.js and firebase-auth.js")
set(VANTREL_FONT_STYLESHEET "/vendor/inter/inter.css" CACHE STRING "Address of the Inter web-font style sheet")
set(VANTREL_LOGO_URL "/assets/kerro-vespra.jpg" CACHE STRING "Address of the logo picture")
set(VANTREL_BALANCE_URL "" CACHE STRING "Base address of the balance service (the page appends /api/balance)")
set(VANTREL_ORCHESTRATOR_URL "" CACHE STRING "Production base address of the orchestrator (empty: none; only the user's own bridge on http://localhost:3001)")
set(VANTREL_AUTH_EMULATOR_URL "http://127.0.0.1:9099" CACHE STRING "Identity emulator used while no identity project is configured")
set(VANTREL_FIREBASE_API_KEY "" CACHE STRING "Identity project: apiKey (empty: use the local emulator)")
set(VANTREL_FIREBASE_AUTH_DOMAIN "" CACHE STRING "Identity project: authDomain")
set(VANTREL_FIREBASE_PROJECT_ID "" CACHE STRING "Identity project: projectId")
set(VANTREL_FIREBASE_STORAGE_BUCKET "" CACHE STRING "Identity project: storageBucket")
set(VANTREL_FIREBASE_MESSAGING_SENDER_ID "" CACHE STRING "Identity project: messagingSenderId")
set(VANTREL_FIREBASE_APP_ID "" CACHE STRING "Identity project: appId")
# A release package has no local identity emulator beside it: without an identity
# project its page says sign-in is not set up rather than offering one that cannot work.
option(VANTREL_RELEASE_PACKAGE "Build for a release package (no identity emulator)" OFF)
if(VANTREL_FIREBASE_API_KEY)
  set(VANTREL_SIGN_IN "project")
elseif(VANTREL_RELEASE_PACKAGE)
  set(VANTREL_SIGN_IN "unset")
else()
  set(VANTREL_SIGN_IN "emulator")
endif()

function(page_setting_json out value)
  string(REPLACE "\\" "\\\\" value "${value}")
  string(REPLACE "\"" "\\\"" value "${value}")
  string(REPLACE "<" "\\u003c" value "${value}")
  set(${out} "\"${value}\"" PARENT_SCOPE)
endfunction()

set(page_setting_names EDITOR_LOCATION MARKED_LOCATION SANITIZER_LOCATION IDENTITY_LOCATION
  FONT_STYLESHEET LOGO_URL BALANCE_URL ORCHESTRATOR_URL AUTH_EMULATOR_URL FIREBASE_API_KEY
  FIREBASE_AUTH_DOMAIN FIREBASE_PROJECT_ID FIREBASE_STORAGE_BUCKET FIREBASE_MESSAGING_SENDER_ID
  FIREBASE_APP_ID SIGN_IN)
foreach(name IN LISTS page_setting_names)
  page_setting_json(JSON_${name} "${VANTREL_${name}}")
endforeach()

# The version (of the other carried files, see CMakeLists.txt) takes in the
# settings too, so that it covers every carried file, this one included.
file(SHA256 "${CMAKE_CURRENT_LIST_DIR}/settings.js.in" settings_template_hash)
set(settings_listing "${VANTREL_CARRIED_VERSION} ${settings_template_hash}")
foreach(name IN LISTS page_setting_names)
  string(APPEND settings_listing " ${JSON_${name}}")
endforeach()
string(SHA256 VANTREL_CARRIED_VERSION "${settings_listing}")
string(SUBSTRING "${VANTREL_CARRIED_VERSION}" 0 16 VANTREL_CARRIED_VERSION)
set(JSON_CARRIED_VERSION "\"${VANTREL_CARRIED_VERSION}\"")

set(VANTREL_PAGE_SETTINGS_DIR "${CMAKE_CURRENT_BINARY_DIR}/page-settings")
configure_file("${CMAKE_CURRENT_LIST_DIR}/settings.js.in" "${VANTREL_PAGE_SETTINGS_DIR}/settings.js" @ONLY)
