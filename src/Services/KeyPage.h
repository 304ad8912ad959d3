#pragma once

#include <QString>
#include <QUrl>

// The web page where a Gemini API key can be created: "https://" + the host stored under
// "APIKeyPageHost" (by default aistudio.google.com) + "/app/apikey".
namespace KeyPage {

constexpr const char* hostKey = "APIKeyPageHost";
constexpr const char* defaultHost = "aistudio.google.com";

// The page's address, or an invalid URL when the stored host does not form one.
QUrl url();
// Opens the page in the user's browser when the address is valid; the result is not used.
void open();

} // namespace KeyPage
