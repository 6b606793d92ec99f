#pragma once
// The scanner link: a small TCP exchange with the scanning station at `Scanner_Host` (64 bytes,
// empty by default) : `Scanner_Port` (8080) of "Paramètres". The station is greeted with "QEL"
// and answers "OK/" + the scanned text + "\r\n.\r\n" ("OK/E" + a message for its own error);
// while it stays silent for `Scanner_Timeout` seconds (10) the user is asked whether to wait
// again, and "Non" sends "CANCEL". The text is written to "qrcode.xml" of the application
// folder, through a temporary file beside it renamed over the old one.
#include <cstdint>
#include <string>
#include <string_view>

// 1 when a code was received and written, else 0.
int32_t Scanner_LireQrCode(int64_t fenetre);

// The station's answer (terminator cut): `accepte` when it starts with "OK/"; `erreur` when its
// fourth byte is "E" (the message after it in `texte`); otherwise `texte` is the scanned text.
struct ReponseScanner {
  bool accepte = false;
  bool erreur = false;
  std::string texte;
};
ReponseScanner Scanner_LireReponse(std::string_view reponse);

// FOR TESTS: the folder "qrcode.xml" is written to (empty: the application folder).
void Scanner_DefinirDossierPourTests(const std::string& dossier);
