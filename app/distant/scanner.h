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
#include <optional>
#include <string>
#include <string_view>

// 1 when a code was received and written, else 0.
int32_t Scanner_LireQrCode(int64_t fenetre);

// One reading from the station, shared by the patient card's QR code and the complementary-
// insurer datamatrix: settings, connection (a refused one traced with `trace_refus`, any other
// failure with "\nErreur connexion sur "), "QEL", the wait with its question, the reception and
// the answer. The reception keeps its cap and ends, without an answer, as soon as the station
// closes or a receive fails before the terminator; a silence of `Scanner_Timeout` seconds asks
// the question again. The data after "OK/", or nothing: no whole answer, an answer that is not
// "OK/", or the station's own error, shown as "Erreur retour scanner".
std::optional<std::string> Scanner_Echanger(int64_t fenetre, const char* trace_refus);

// The answer without its terminator once `recu` ends with CR LF "." CR LF; nothing before.
std::optional<std::string_view> Scanner_ReponseTerminee(std::string_view recu);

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
// Hands data read by a scanner to IDM_OB_AMC (49), run at once with the command mode 0x8000000
// and the parameter "D" + data (cut to the parameter's size), the command mode, the act entry's
// copy of it and the interaction flag restored afterwards. 1 run; 0 while the command state is
// not installed (named as not available).
int32_t Scanner_LancerCommandeAMC(int64_t fenetre, std::string_view texte);

// Services of the invoice builder: its copy of the command mode read by act entry
// (`ModeActesCopie`). Each fallback names the service as not available (reading 0).
struct ServicesScanner {
  uint64_t (*ModeActesCopie_Lire)();
  void (*ModeActesCopie_Definir)(uint64_t mode);
};
ServicesScanner Scanner_DefinirServices(const ServicesScanner& services);

// FOR TESTS: the folder "qrcode.xml" is written to (empty: the application folder).
void Scanner_DefinirDossierPourTests(const std::string& dossier);
