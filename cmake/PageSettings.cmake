# The studio page's settings, written at configure time into one carried file,
# /settings.js, that the page reads before anything else. A deployment sets them
# as cache variables (-DVANTREL_FIREBASE_API_KEY=... and so on); the defaults use
# the libraries carried under /vendor/ and the local identity emulator.

set(VANTREL_EDITOR_LOCATION "/vendor/monaco-editor/min/vs" CACHE STRING "Folder of the editor library's AMD modules (min/vs)")
set(VANTREL_MARKED_LOCATION "/vendor/marked/marked.min.js" CACHE STRING "Address of the Markdown parser script")
set(VANTREL_SANITIZER_LOCATION "/vendor/dompurify/purify.min.js" CACHE STRING "Address of the HTML sanitiser script")
set(VANTREL_IDENTITY_LOCATION "/vendor/firebase" CACHE STRING "Folder holding firebase-app.js and firebase-auth.js")
set(VANTREL_FONT_STYLESHEET "/vendor/inter/inter.css" CACHE STRING "Address of the Inter web-font style sheet")
# The default is the carried picture made small for where it is shown (scripts/small-logo.sh).
set(VANTREL_LOGO_URL "/assets/kerro-vespra-160.jpg" CACHE STRING "Address of the logo picture")
# A build folder configured before keeps the former default, the same picture at full size.
if(VANTREL_LOGO_URL STREQUAL "/assets/kerro-vespra.jpg")
  set(VANTREL_LOGO_URL "/assets/kerro-vespra-160.jpg" CACHE STRING "Address of the logo picture" FORCE)
endif()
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

# The page's own modules: the first screen's, which its head asks for early, and
# those it imports when first used (see PageModules.cmake).
include("${CMAKE_CURRENT_LIST_DIR}/PageModules.cmake")
page_module_graph(page_modules later_modules "${CMAKE_CURRENT_LIST_DIR}/../public" "/app.js")
function(page_module_list_json out)
  set(json "")
  foreach(module IN LISTS ARGN)
    page_setting_json(module_json "${module}")
    if(json)
      string(APPEND json ", ")
    endif()
    string(APPEND json "${module_json}")
  endforeach()
  set(${out} "[${json}]" PARENT_SCOPE)
endfunction()
page_module_list_json(JSON_PAGE_MODULES ${page_modules})
page_module_list_json(JSON_LATER_MODULES ${later_modules})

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

# The studio's content policy, from the same settings: the pages may fetch,
# show, frame and connect to nothing but the places these settings name. A
# model's reply then cannot send what the assistant read to another site, even
# through markup that slips past the page's own rules. Scripts and style sheets
# are left out: the settings already name where those come from.
function(page_origin out url)
  set(origin "")
  if(url MATCHES "^([A-Za-z][A-Za-z0-9+.-]*://[^/?#]+)")
    string(TOLOWER "${CMAKE_MATCH_1}" origin)
  elseif(url MATCHES "^//([^/?#]+)")
    string(TOLOWER "https://${CMAKE_MATCH_1}" origin)
  endif()
  if(origin AND NOT origin MATCHES "^(https?|wss?)://[a-z0-9.-]+(:[0-9]+)?$")
    message(WARNING "Page setting ${url}: its origin cannot be named in the page's content policy and is left out")
    set(origin "")
  endif()
  set(${out} "${origin}" PARENT_SCOPE)
endfunction()

page_origin(logo_origin "${VANTREL_LOGO_URL}")
page_origin(font_origin "${VANTREL_FONT_STYLESHEET}")
page_origin(editor_origin "${VANTREL_EDITOR_LOCATION}")
page_origin(balance_origin "${VANTREL_BALANCE_URL}")
page_origin(orchestrator_origin "${VANTREL_ORCHESTRATOR_URL}")
# The local bridge as the studio addresses it. Browsers take no IPv6 literal in
# a content policy, so the studio names the bridge by these two forms only.
set(bridge_origins "http://localhost:3001" "http://127.0.0.1:3001")
if(VANTREL_FIREBASE_API_KEY)
  # The identity library's own services, and its sign-in frame on the project's domain.
  set(identity_connect "https://identitytoolkit.googleapis.com" "https://securetoken.googleapis.com")
  page_origin(identity_frame "https://${VANTREL_FIREBASE_AUTH_DOMAIN}")
else()
  page_origin(identity_connect "${VANTREL_AUTH_EMULATOR_URL}")
  set(identity_frame "${identity_connect}")
endif()

function(page_policy_directive out name)
  set(sources ${ARGN})
  list(REMOVE_DUPLICATES sources)
  list(JOIN sources " " joined)
  set(${out} "${name} ${joined}" PARENT_SCOPE)
endfunction()
page_policy_directive(policy_connect connect-src "'self'" ${bridge_origins} ${orchestrator_origin} ${balance_origin} ${identity_connect})
page_policy_directive(policy_img img-src "'self'" data: ${logo_origin})
page_policy_directive(policy_media media-src "'self'")
page_policy_directive(policy_font font-src "'self'" data: ${font_origin} ${editor_origin})
page_policy_directive(policy_frame frame-src "'self'" ${identity_frame})
set(VANTREL_PAGE_POLICY "${policy_connect}; ${policy_img}; ${policy_media}; ${policy_font}; ${policy_frame}; object-src 'none'; base-uri 'self'; frame-ancestors 'self'")
set(VANTREL_PAGE_POLICY_SOURCE "${CMAKE_CURRENT_BINARY_DIR}/page-policy/page_policy.cpp")
configure_file("${CMAKE_CURRENT_LIST_DIR}/page_policy.cpp.in" "${VANTREL_PAGE_POLICY_SOURCE}" @ONLY)
