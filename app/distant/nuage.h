#pragma once
// Cloud synchronisation (section "RozArude"): the cloud service is another instance of the TCP
// command server ("<VERB>://<argument>" + "\r\n.\r\n", answers "OK/..." or "KO/..."). It keeps
// the practitioner's invoice and batch counters and files.
//
// One exchange sends one request and reads its answer to the terminator; "Pas de réponse - ..."
// asks whether to wait again while nothing comes (each wait 30 seconds), never once the
// application's run has ended (a quit request, SIGTERM): the exchange then fails at once. An answer that does not start with "OK/" fails
// without a message; an "OK/" answer whose fourth byte is "E" is a failure of the server (shown,
// for the practitioner folder and the counters, under "Import/export de FSE - erreur retour
// serveur"). An answer is read up to kNuageTailleMaxReponse bytes.
//
// Uploads clear an invoice or a batch locally only once the server has accepted it ("OK/"):
// `Epuration` "O" moves its files into the "<folder>bak" backup folder and its history cache
// entry into that folder's cache; "N" deletes them. Received archives (downloads) are unpacked
// only when every entry is a bare file name: one hostile entry refuses the whole archive and
// nothing lands in the invoice folder.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

inline constexpr uint64_t kNuageTailleMaxReponse = 256ULL << 20;

// What the link test reads in the TEST answer (after "OK/"): the words after "serveur" (name and
// version), "le" (date JJ/MM/AAAA), "à" (time HH:MM:SS) and "ISO8601" (UTC time); a word too
// long for its field (31, 7, 10, 8, 20 characters) leaves the field empty.
struct ReponseTestNuage {
  std::string nom;
  std::string version;
  std::string date;
  std::string heure;
  std::string utc;
};
ReponseTestNuage Nuage_LireReponseTest(std::string_view texte);
// The server's name is one of the application's names and its version's first 4 characters are
// those of `version_locale`.
bool Nuage_VersionCoherente(const ReponseTestNuage& r, const char* version_locale);
// The server's date and time (minutes) within 30 minutes of `maintenant` (local, 14 digits
// AAAAMMJJHHMMSS), or its UTC word within 30 minutes of `utc` ("AAAA-MM-JJTHH:MM:SSZ").
bool Nuage_HorlogeCoherente(const ReponseTestNuage& r, const char* maintenant, const char* utc);

// The answer of a read: 1 when the block ends with "\r\n.\r\n"; then `reponse` holds what is
// before it.
int32_t Nuage_ReponseTerminee(std::string_view bloc, std::string* reponse);
// 1 when the answer (terminator cut) starts with "OK/" and carries no server error; `erreur`
// receives the server's message of an "OK/E" answer.
int32_t Nuage_ReponseAcceptee(std::string_view reponse, std::string* erreur);

// One exchange on the connected transport: the request sent with its terminator, the answer
// (after "OK/") in `valeur`. 1 accepted; 0 otherwise (`signaler`: an "E" answer is reported).
int32_t Nuage_Echanger(int64_t fenetre, std::string_view requete, std::string* valeur,
                       bool signaler);
// The same for a caller that gives up by itself: when nothing came, the question is asked only
// while `redemander` answers true (null: always), else the exchange fails.
int32_t Nuage_EchangerJusquA(int64_t fenetre, std::string_view requete, std::string* valeur,
                             bool signaler, const std::function<bool()>& redemander);

// Inside a connected request.
int32_t QelcomClient_Tester(int64_t fenetre);
// The link test whose retry question is bounded as Nuage_EchangerJusquA's.
int32_t QelcomClient_TesterJusquA(int64_t fenetre, const std::function<bool()>& redemander);
int32_t Cloud_OuvrirDossierPS(int64_t fenetre);
int32_t Cloud_VerifierCompteurFSE(int64_t fenetre);
// Each runs the whole request frame.
int32_t Cloud_ImporterCompteursFSE(int64_t fenetre);
int32_t Cloud_ExporterFactures(int64_t fenetre);
int32_t Cloud_ExporterFacturesEnUnEnvoi(int64_t fenetre);
// `identifiant`: an invoice identifier (a bare name) or "*".
int32_t Cloud_ImporterFactures(int64_t fenetre, const char* identifiant);
int32_t Cloud_ExporterLots(int64_t fenetre);
