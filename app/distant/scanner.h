#pragma once
// The scanner link: a small TCP exchange with the scanning station at `Scanner_Host` (64 bytes,
// empty by default) : `Scanner_Port` (8080) of "Paramètres". The station is greeted with "QEL"
// and answers "OK/" + the scanned text + "\r\n.\r\n" ("OK/E" + a message for its own error);
// while it stays silent for `Scanner_Timeout` seconds (10) the user is asked whether to wait
// again, and "Non" sends "CANCEL". The text is written to "qrcode.xml" of the application
// folder, through a temporary file beside it renamed over the old one, readable by the user
// alone (it carries the patient's data).
//
// The datamatrix entry: a dialog whose field a hand scanner fills with the two-dimensional code
// of a complementary-insurer card; the text is handed to the complementary-insurer command
// (IDM_OB_AMC, 49) run at once with the command mode 0x8000000 and the parameter "D" + text,
// the command state being restored afterwards.
#include <cstddef>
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

// The dialog's result: 0 cancelled, 1 confirmed (an empty field is reported, nothing runs).
int32_t Scanner_AcquerirDatamatrix(int64_t fenetre);

// The dispatcher's command state that the datamatrix entry saves, sets and restores (installed
// at start-up; until then the entry names it as not available and runs nothing).
struct EtatCommandeScanner {
  uint64_t* mode_kob = nullptr;
  uint32_t* interact_en_cours = nullptr;
  char* param = nullptr;
  std::size_t taille_param = 0;
};
void Scanner_DefinirEtatCommande(const EtatCommandeScanner& etat);

// Services of the invoice builder: its copy of the command mode read by act entry
// (`ModeActesCopie`). Each fallback names the service as not available (reading 0).
struct ServicesScanner {
  uint64_t (*ModeActesCopie_Lire)();
  void (*ModeActesCopie_Definir)(uint64_t mode);
};
ServicesScanner Scanner_DefinirServices(const ServicesScanner& services);

// FOR TESTS: the folder "qrcode.xml" is written to (empty: the application folder).
void Scanner_DefinirDossierPourTests(const std::string& dossier);
