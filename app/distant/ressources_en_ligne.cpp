/*
 * Exchanges HTTP requests with the web service set in the "QelWeb" section, to find and fetch
 * updates, parameters and acts, query an action or post an export. A public function fills a
 * Demande, requete_web hands it to QelcomClient_Requete with echange as callback, and
 * Http_Echanger sends the text and reads until the answer is settled. Updates and parameters pass
 * telecharger_signe before anything is written, then deballer when they are archives. The last
 * search result lives in one shared EtatMiseAJour, and the result window and application exit are
 * reached through installable services.
 */
#include "ressources_en_ligne.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <unzip.h>

#include "archives.h"
#include "chemins.h"
#include "client_tls.h"
#include "coquille.h"
#include "cp1252.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "profils.h"
#include "services_installables.h"
#include "zone_groupes.h"

using namespace thelvane::cp1252;

namespace {

constexpr const char* kSection = "QelWeb";
// Seconds of silence accepted from the server before an exchange is given up.
constexpr int kAttenteWeb = 15;
// Longest single wait of a partial download, so that its progress is traced meanwhile; kAttenteWeb
// still limits the total silence.
constexpr int kAttentePartielle = 2;
// The three values below are set by the test functions at the end; 0, null and empty mean normal
// behaviour.
int g_attente_essai = 0;
AttenteTransport g_attendre_essai = nullptr;
std::string g_bundle_essai;

// Only a positive test value replaces the normal one, so setting 0 restores it.
int attente(int normale) { return g_attente_essai > 0 ? g_attente_essai : normale; }

// The one result shared by the search, MiseAJour_Etat and MiseAJour_Reinitialiser.
EtatMiseAJour& etat_maj() {
  static EtatMiseAJour e;
  return e;
}

// ---------------------------------------------------------------------------------------------
// Services of other subsystems.

void resultat_definir_repli(int32_t, char* liste, const char*, int32_t) {
  Service_NonDisponible("RessourcesEnLigne.Resultat_Definir");
  // The list passes to the service called, so even the fallback must free it; the search does not.
  std::free(liste);
}
void resultat_afficher_repli() { Service_NonDisponible("RessourcesEnLigne.Resultat_Afficher"); }
int32_t terminer_repli() {
  Service_NonDisponible("RessourcesEnLigne.TerminerApplication");
  return 0;
}

using thelvane::runtime::Service;

auto& famille() {
  static thelvane::runtime::ServicesInstallables f{
      "RessourcesEnLigne",
      ServicesRessourcesEnLigne{resultat_definir_repli, resultat_afficher_repli, terminer_repli},
      Service{"Resultat_Definir", &ServicesRessourcesEnLigne::Resultat_Definir},
      Service{"Resultat_Afficher", &ServicesRessourcesEnLigne::Resultat_Afficher},
      Service{"TerminerApplication", &ServicesRessourcesEnLigne::TerminerApplication}};
  return f;
}

// ---------------------------------------------------------------------------------------------

// The host the transport is connected to: the relay's in relay mode, else the service's own.
std::string hote_connecte() {
  const char* profil = Chemin_ProfilPrincipal();
  if (QelcomClient_ModeRelais())
    return Ini_LireCle(Ini_SectionParametres(), "QelcomClient_Host", "localhost", profil, 64);
  return Ini_LireCle(kSection, "Host", "", profil, 64);
}

std::string identifiant_ps() {
  const char* profil = Chemin_ProfilPrincipal();
  std::string id = Ini_LireCle("PS", "Identifiant", "", profil, 9);
  if (id.empty()) id = Ini_LireCle("PS", "Identifiant_Compte", "", profil, 9);
  return id;
}

// "/" + resource + "/" + name, or "/" + name; a final "#" of the resource becomes the
// practitioner identifier when `diese` is set.
std::string chemin_requete(const std::string& nom, bool diese) {
  // With "cab#", identifier "12345678" and name "Params.zip", the path is
  // "/cab12345678/Params.zip". Without `diese` the "#" stays; without an identifier it is just
  // removed.
  std::string ressource = Ini_LireCle(kSection, "Ressource", "", Chemin_ProfilPrincipal(), 128);
  if (diese && !ressource.empty() && ressource.back() == '#') {
    ressource.pop_back();
    ressource += identifiant_ps();
  }
  return ressource.empty() ? "/" + nom : "/" + ressource + "/" + nom;
}

std::string dossier_travail(const char* cle) {
  char d[1024];
  Chemin_RepertoireTravail(cle, d, sizeof d);
  return d;
}

bool dossier_existe(const std::string& d) {
  struct stat s {};
  return !d.empty() && ::stat(d.c_str(), &s) == 0 && S_ISDIR(s.st_mode);
}

// Writes beside the target and renames, so a failure leaves the former file intact and a reader
// finds either the old content or the whole new one. The temporary file shares the folder because
// a rename cannot cross file systems.
bool ecrire(const std::string& chemin, const std::string& octets) {
  const std::string tmp = chemin + ".tmp";
  FILE* f = std::fopen(tmp.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(octets.data(), 1, octets.size(), f) == octets.size();
  // fclose comes first in the test so that the file is closed even after a short write; it also
  // reports errors of bytes still buffered.
  if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), chemin.c_str()) != 0) {
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

// One exchange: the caller fills the request fields, echange fills `connecte`, `resultat` and
// `reponse`. `connecte` stays false when the callback was never reached, which tells a failed
// connection from a failed answer.
struct Demande {
  std::string chemin;
  std::string entetes;        // extra header lines, each ended by CR LF
  std::string methode = "GET";
  std::string corps;          // sent after the headers (POST)
  bool avec_corps = false;
  bool partiel = false;
  bool connecte = false;
  ResultatHttp resultat = ResultatHttp::Abandon;
  ReponseHttp reponse;
};

int32_t echange(int64_t fenetre, void* contexte) {
  Demande& d = *static_cast<Demande*>(contexte);
  d.connecte = true;
  std::string requete = d.methode + " " + d.chemin + " HTTP/1.1\r\nHost: " + hote_connecte() + "\r\n";
  // Found before the other headers are added, as it bounds the trace. "GET /Index.txt HTTP/1.1"
  // has 23 characters and is shown whole; a longer line is cut at 33.
  const std::size_t premiere_ligne = requete.find("\r\n");
  requete += d.entetes;
  // Decided by the flag and not by the size, so an empty body still announces a length of 0.
  if (d.avec_corps)
    requete += "Content-Length: " + std::to_string(d.corps.size()) +
               "\r\nContent-Type: text/xml; charset=ISO-8859-1\r\n";
  requete += "\r\n";
  requete += d.corps;
  // The start of the request line only: the credentials never reach the trace.
  Fen_AjouterChaine(fenetre, "\nRequête:"_w1252.c_str());
  Fen_AjouterTexte(fenetre, requete.data(),
                   static_cast<int64_t>(premiere_ligne < 33 ? premiere_ligne : 33));
  Fen_AjouterChaine(fenetre, "...");
  // A copy, so that the wait set by a test changes this exchange and not the shared table.
  TransportDistant transport = TransportDistant_EnPlace();
  if (g_attendre_essai != nullptr) transport.attendre = g_attendre_essai;
  d.resultat =
      Http_Echanger(transport, fenetre, requete, attente(kAttenteWeb), d.partiel, &d.reponse);
  return d.resultat == ResultatHttp::Complete ? 1 : 0;
}

// One web-service request; 1 with the body in d.reponse.corps.
int32_t requete_web(int64_t fenetre, Demande& d) {
  return QelcomClient_Requete(fenetre, kSection, echange, &d);
}

// Fetches `nom` and its signature "<nom>.sig", and verifies the one by the other; 1 with the
// body, else 0 (traced). `connecte` tells whether both requests reached the server: a signature
// that could not even be asked for is not a refused one.
int32_t telecharger_signe(int64_t fenetre, Demande& d, std::string* corps, bool* connecte) {
  const bool recu = requete_web(fenetre, d) == 1;
  *connecte = d.connecte;
  if (!recu) return 0;
  *corps = std::move(d.reponse.corps);
  // A fresh Demande, so no answer or flag of the first exchange remains. The signature of
  // "/cab/Params.zip" is asked at "/cab/Params.zip.sig" with the same headers, hence the same
  // credentials.
  Demande s;
  s.chemin = d.chemin + ".sig";
  s.entetes = d.entetes;
  const bool signature_recue = requete_web(fenetre, s) == 1;
  *connecte = s.connecte;
  if (!signature_recue && !s.connecte) {
    corps->clear();
    return 0;
  }
  // A missing signature file (404) lands here as well: the server was reached, so it counts as a
  // refusal and not as a lost connection.
  if (!signature_recue ||
      Signature_Verifier(*corps, s.reponse.corps, Signature_FichierCle()) != 1) {
    Fen_AjouterChaine(fenetre, "\n\nSignature refusée\n"_w1252.c_str());
    corps->clear();
    return 0;
  }
  return 1;
}

// The length is tested first, so a body shorter than the prefix is not read past its end.
bool commence(const std::string& s, const char* debut, std::size_t n) {
  return s.size() >= n && std::memcmp(s.data(), debut, n) == 0;
}

// The file entries of a zip (folders left out); -1 when it cannot be read.
int64_t fichiers_zip(const std::string& zip) {
  unzFile z = unzOpen64(zip.c_str());
  if (z == nullptr) return -1;
  unz_global_info64 global{};
  // `n` is both the count and the error mark: -1 here keeps the loop from starting.
  int64_t n = unzGetGlobalInfo64(z, &global) == UNZ_OK ? 0 : -1;
  for (uint64_t i = 0; n >= 0 && i < global.number_entry; ++i) {
    char nom[kTailleLigneArchive] = {};
    unz_file_info64 info{};
    if ((i == 0 ? unzGoToFirstFile(z) : unzGoToNextFile(z)) != UNZ_OK ||
        unzGetCurrentFileInfo64(z, &info, nom, sizeof nom, nullptr, 0, nullptr, 0) != UNZ_OK) {
      n = -1;
      break;
    }
    const std::size_t l = std::strlen(nom);
    // Zip folders are entries whose name ends with "/"; "a/" and "a/b.txt" count as one file.
    if (l == 0 || nom[l - 1] != '/') ++n;
  }
  unzClose(z);
  return n;
}

// A received archive unpacked into the folder: a zip through "tmp.zip", a gzip'd tar; 1 when
// accepted whole, 0 otherwise (nothing written for a refused archive).
int32_t deballer(const std::string& dossier, const std::string& corps) {
  if (commence(corps, "PK", 2)) {
    const std::string zip = dossier + "/tmp.zip";
    if (!ecrire(zip, corps)) return 0;
    // The extraction ends at an entry it cannot write: received whole only when every file
    // entry was extracted.
    const int64_t attendus = fichiers_zip(zip);
    int32_t extraits = -1;
    std::vector<char> liste;
    if (attendus >= 0 && attendus < INT32_MAX) {
      // One zeroed row per expected entry plus one, so the list is never empty. With 3 entries
      // there are 4 rows, and row 2 must hold a name afterwards.
      liste.assign((static_cast<std::size_t>(attendus) + 1) * kTailleLigneArchive, '\0');
      extraits = Zip_ExtraireListe(zip.c_str(), (dossier + "/").c_str(),
                                   reinterpret_cast<char(*)[kTailleLigneArchive]>(liste.data()),
                                   static_cast<int32_t>(attendus));
    }
    // Removed whether or not the extraction succeeded, so the archive does not stay among the
    // files.
    std::remove(zip.c_str());
    // A refused archive also answers 1: the last entry expected must be listed.
    return extraits == attendus &&
                   (attendus == 0 ||
                    liste[static_cast<std::size_t>(attendus - 1) * kTailleLigneArchive] != '\0')
               ? 1
               : 0;
  }
  // These two bytes open any gzip stream. A body that starts neither this way nor with "PK" is
  // refused without writing.
  if (commence(corps, "\x1f\x8b", 2))
    return ArchiveTgz_Extraire(dossier.c_str(), "tmp", corps.data(),
                               static_cast<int64_t>(corps.size()));
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

ResultatHttp Http_Echanger(const TransportDistant& transport, int64_t fenetre,
                           const std::string& requete, int secondes, bool partiel,
                           ReponseHttp* reponse) {
  *reponse = ReponseHttp{};
  const auto abandon = [fenetre]() {
    Fen_AjouterChaine(fenetre, "\n\nAbandon\n");
    return ResultatHttp::Abandon;
  };
  // Nothing is read after a failed send, since no answer can be expected to a request cut short.
  if (transport.envoyer(requete.data(), static_cast<int64_t>(requete.size())) != 0)
    return abandon();
  std::unique_ptr<void, decltype(&std::free)> garde(nullptr, &std::free);
  void* bloc = nullptr;
  uint64_t capacite = 0;
  uint64_t utilise = 0;
  // A partial wait traces and waits again, within the limit of the ordinary wait.
  const int pas = partiel ? (secondes < kAttentePartielle ? secondes : kAttentePartielle) : secondes;
  int silence = 0;
  for (;;) {
    // Only 0 is silence. Another result, even an error, goes on to the receive, which reports the
    // state of the link.
    if (transport.attendre(pas) == 0) {
      silence += pas;
      // An ordinary request gives up after its single wait. A partial one with the normal values
      // waits 2 seconds at a time and gives up at the eighth silent wait in a row, when `silence`
      // reaches 16.
      if (!partiel || silence >= attente(kAttenteWeb)) return abandon();
      Fen_AjouterChaine(fenetre, "\nTaille utile données reçues (partiellement) : "_w1252.c_str());
      Fen_AjouterLong(fenetre, static_cast<long>(utilise));
      continue;
    }
    // Data came, so the count restarts: a slow download goes on as long as bytes keep arriving.
    silence = 0;
    // `fin` tells the reader below that no more bytes will follow. The answer is read again from
    // its first byte after each receive, because the block may have moved and grown.
    const bool fin = transport.recevoir(&bloc, &capacite, &utilise) != 0;
    // recevoir may have replaced the block, so the old pointer is let go without freeing it; a
    // plain reset would free a block that is already gone.
    garde.release();
    garde.reset(bloc);
    *reponse = ReponseHttp_Lire(
        std::string_view(static_cast<const char*>(bloc) != nullptr ? static_cast<const char*>(bloc) : "",
                         bloc != nullptr ? utilise : 0),
        fin);
    if (reponse->invalide) return abandon();
    // The status is judged as soon as the headers are in, so a 404 or an error returns without
    // waiting for its body.
    if (reponse->entetes && reponse->statut == 404) {
      Fen_AjouterChaine(fenetre, "\n\nAbsent\n");
      return ResultatHttp::Absent;
    }
    if (reponse->entetes && (reponse->statut < 200 || reponse->statut > 299)) {
      Fen_AjouterChaine(fenetre, "\nErreur : Web_update_HTTPCode = ");
      Fen_AjouterEntier(fenetre, reponse->statut);
      Fen_AjouterChaine(fenetre, "\nDétail : "_w1252.c_str());
      // At most the first 1024 raw bytes, headers included.
      Fen_AjouterTexte(fenetre, static_cast<const char*>(bloc),
                       static_cast<int64_t>(utilise < 1024 ? utilise : 1024));
      Fen_AjouterChaine(fenetre, "\n");
      return ResultatHttp::Erreur;
    }
    if (reponse->complete) {
      Fen_AjouterChaine(fenetre, "\nTaille utile données reçues : "_w1252.c_str());
      Fen_AjouterLong(fenetre, static_cast<long>(reponse->corps.size()));
      return ResultatHttp::Complete;
    }
    // The link has ended and the answer is still incomplete, so waiting again would bring nothing.
    if (fin) return abandon();
  }
}

// With `afficher` set, it only shows the result; otherwise it downloads the update and offers to
// install it. Finding no update is a success (1) in both cases; 0 means that a step failed.
int32_t QelWeb_RechercherMiseAJour(int64_t fenetre, int32_t afficher) {
  Demande index;
  index.chemin = chemin_requete("Index.txt", false);
  if (requete_web(fenetre, index) != 1) return 0;
  EtatMiseAJour& e = etat_maj();
  // Replaced only once the index has arrived, so a failed search keeps the former result.
  e = EtatMiseAJour{};
  e.produit = MiseAJour_Produit();
  char version[16] = {};
  VersionApplication(nullptr, version);
  e.version = version;
  const MiseAJourIndex m = IndexMaj_Chercher(index.reponse.corps, e.produit, e.version);
  // Without a match, `version` remains the running one and `fichier` stays empty, which is the
  // sign tested below for "no update".
  if (m.trouvee) {
    e.version = m.version;
    e.fichier = m.fichier;
  }
  if (afficher != 0) {
    // An update is announced only with a file to take.
    const std::string texte =
        !e.fichier.empty() ? std::string("Une mise à jour applicable est disponible : "_w1252.c_str()) + e.fichier +
                        " (version " + e.version + ")\n"
                  : std::string("Aucune mise à jour applicable disponible\n"_w1252.c_str());
    // One line, as a NUL-separated list ended by an empty item.
    char* liste = static_cast<char*>(std::calloc(texte.size() + 2, 1));
    if (liste == nullptr) return 0;
    std::memcpy(liste, texte.data(), texte.size());
    const int32_t lignes = 1;
    const auto& s = famille().en_place();
    // The list now belongs to the service and must not be used or freed here afterwards.
    s.Resultat_Definir(lignes, liste, "Résultat de la recherche en ligne"_w1252.c_str(), 0);
    s.Resultat_Afficher();
    return 1;
  }
  if (e.fichier.empty()) return 1;

  // The software update, kept only once its signature verifies.
  Demande fichier;
  fichier.chemin = chemin_requete(e.fichier, false);
  // An update can be long, so its progress is shown while the line is silent.
  fichier.partiel = true;
  std::string corps;
  bool connecte = false;
  // The trace separates two failures: a refused signature is already noted by telecharger_signe,
  // and a lost connection is noted here.
  if (telecharger_signe(fenetre, fichier, &corps, &connecte) != 1) {
    if (!connecte) Fen_AjouterChaine(fenetre, "\n\nEchec reconnexion\n");
    return 0;
  }
  const std::string dossier = dossier_travail("Mises_a_jour");
  std::string installeur;
  if (dossier_existe(dossier)) {
    // An archive is unpacked and its installer is expected under the name "Setup.exe". Another
    // file is kept under its own name and is an installer only when it starts with "MZ", the mark
    // of a Windows executable.
    if (commence(corps, "PK", 2) || commence(corps, "\x1f\x8b", 2)) {
      if (deballer(dossier, corps) != 1) return 0;
      installeur = "Setup.exe";
    } else {
      // A file that could not be kept is not a completed download.
      if (!ecrire(dossier + "/" + e.fichier, corps)) return 0;
      if (commence(corps, "MZ", 2)) installeur = e.fichier;
    }
  }
  // An archive may hold no "Setup.exe", so the question is asked only when the installer is really
  // on disk; the application ends only on a yes.
  if (!installeur.empty() && ::access((dossier + "/" + installeur).c_str(), F_OK) == 0 &&
      BoiteMessage(fenetre,
                   "Des éléments logiciel ont été reçus et peuvent être mis en service en "
                   "utilisant la procédure qui suit.\nVoulez-vous quitter le module et installer "
                   "ces mises à jour ?"_w1252.c_str(),
                   "Des mises à jour sont disponibles sur le poste de travail"_w1252.c_str(),
                   thelvane::coquille::kBoiteQuestion | thelvane::coquille::kBoiteOuiNon) ==
                   thelvane::coquille::kReponseOui)
    famille().en_place().TerminerApplication();
  return 1;
}

int32_t QelWeb_TelechargerParametres(int64_t fenetre) {
  const std::string dossier = dossier_travail("Paramètres"_w1252.c_str());
  // Tested before any request, so nothing is downloaded without a folder to receive it.
  if (!dossier_existe(dossier)) return 0;
  Demande d;
  d.chemin = chemin_requete("Params.zip", true);
  const char* profil = Chemin_ProfilPrincipal();
  const std::string login = Ini_LireCle(kSection, "Login", "", profil, 64);
  const std::string mot = Ini_LireCle(kSection, "Password", "", profil, 32);
  // The credentials go only to the service over the verified TLS connection.
  if (!QelcomClient_ModeRelais()) d.entetes = Autorisation_Basic(login, mot);
  std::string corps;
  bool connecte = false;
  if (telecharger_signe(fenetre, d, &corps, &connecte) != 1) return 0;
  return deballer(dossier, corps);
}

int32_t QelWeb_TelechargerActesOB(int64_t fenetre) {
  Demande d;
  d.chemin = chemin_requete("OBactes.xml", true);
  if (requete_web(fenetre, d) != 1) return 0;
  char chemin[1024];
  Chemin_FichierInterface("OBactes.xml", chemin, sizeof chemin);
  ecrire(chemin, d.reponse.corps);
  return 1;
}

std::string Autorisation_Basic(const std::string& login, const std::string& mot_de_passe) {
  // No header at all when either part is missing, so the request goes out without credentials.
  if (login.empty() || mot_de_passe.empty()) return {};
  const std::string paire = login + ":" + mot_de_passe;
  // Room for the padding and the final zero: a pair of 10 bytes gets 21 bytes and its Base64 text
  // takes 16. The string is then cut to the text's real length.
  std::string b64(paire.size() * 4 / 3 + 8, '\0');
  Base64_Encoder(b64.data(), paire.data(), paire.size());
  b64.resize(std::strlen(b64.c_str()));
  return "Authorization: Basic " + b64 + "\r\n";
}

int32_t QelWeb_ImporterAction(int64_t fenetre) {
  // Without a current invoice there is nothing to ask: the user is told, no request is sent and
  // the call counts as handled (1).
  if (ZoneFacture.utilise == 0) {
    KOB_Err_Message(fenetre, "Il manque la facture correspondante",
                    "Import d'action", 0);
    return 1;
  }
  char facture[16] = {};
  ClientSecurise_Services().IdFactureCourante_Lire(facture);
  // Keeps at most the first ten characters of the invoice identifier.
  facture[10] = '\0';
  const std::string ressource =
      Ini_LireCle(kSection, "Ressource", "", Chemin_ProfilPrincipal(), 128);
  Demande d;
  // The resource itself is the target here, with a query string instead of a file name, so
  // chemin_requete is not used. The whole path is cut to 128 characters.
  d.chemin = ("/" + ressource + "?FSE=" + facture + "&FINESS=" + identifiant_ps()).substr(0, 128);
  if (requete_web(fenetre, d) != 1) return 0;
  Fen_AjouterChaine(fenetre, "\n\nRésultat:\n"_w1252.c_str());
  Fen_AjouterTexte(fenetre, d.reponse.corps.data(), static_cast<int64_t>(d.reponse.corps.size()));
  return 1;
}

int32_t QelWeb_EnvoyerExport(int64_t fenetre) {
  Demande d;
  d.methode = "POST";
  d.chemin = chemin_requete("Export.html", true);
  char chemin[1024];
  Chemin_FichierInterface("Export.html", chemin, sizeof chemin);
  // When the file cannot be read, `avec_corps` stays false and the POST leaves without body
  // headers.
  if (const std::optional<std::string> export_html = Fichier_LireTout(chemin)) {
    d.corps = *export_html;
    d.avec_corps = true;
  }
  if (requete_web(fenetre, d) != 1) return 0;
  Fen_AjouterChaine(fenetre, "\n\nRésultat:\n"_w1252.c_str());
  Fen_AjouterTexte(fenetre, d.reponse.corps.data(), static_cast<int64_t>(d.reponse.corps.size()));
  return 1;
}

// Takes the bundle's name without folder or extension, at most 31 characters:
// "/opt/v1.2/Module.app" gives "Module". The folder is removed first so that a dot in it cannot
// cut the name.
std::string MiseAJour_Produit() {
  char bundle[1024];
  Chemin_Bundle(bundle, sizeof bundle);
  std::string nom = g_bundle_essai.empty() ? std::string(bundle) : g_bundle_essai;
  const std::size_t barre = nom.find_last_of('/');
  if (barre != std::string::npos) nom.erase(0, barre + 1);
  const std::size_t point = nom.find_last_of('.');
  if (point != std::string::npos) nom.erase(point);
  return nom.substr(0, 31);
}

// A reference to the live state: the next successful search or a reset changes what the caller
// sees.
const EtatMiseAJour& MiseAJour_Etat() { return etat_maj(); }
void MiseAJour_Reinitialiser() { etat_maj() = EtatMiseAJour{}; }

std::string Signature_FichierCle() {
  const std::string nom = Ini_LireCle(Ini_SectionParametres(), "MAJ_CleSignature", "",
                                      Chemin_ProfilPrincipal(), 64);
  // An empty path makes Signature_Verifier answer 0, so signed downloads are refused until a key
  // is configured.
  if (nom.empty()) return {};
  return QelcomClient_FichierRacines(nom);
}

// Checks an SHA-256 signature, given as raw bytes, over the whole content. A missing key, an
// unreadable file and a wrong signature all answer 0, without telling them apart.
int32_t Signature_Verifier(const std::string& octets, const std::string& signature,
                           const std::string& fichier_cle) {
  if (fichier_cle.empty() || signature.empty()) return 0;
  FILE* f = std::fopen(fichier_cle.c_str(), "r");
  if (f == nullptr) return 0;
  EVP_PKEY* cle = PEM_read_PUBKEY(f, nullptr, nullptr, nullptr);
  if (cle == nullptr) {
    // The file may hold a certificate instead of a bare public key. The first attempt has moved
    // the read position, so the second must restart from the beginning.
    std::rewind(f);
    X509* x = PEM_read_X509(f, nullptr, nullptr, nullptr);
    // X509_get_pubkey returns a reference of its own, so the key outlives the certificate freed
    // just after.
    if (x != nullptr) cle = X509_get_pubkey(x);
    X509_free(x);
  }
  std::fclose(f);
  if (cle == nullptr) return 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  const bool ok =
      ctx != nullptr && EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, cle) == 1 &&
      EVP_DigestVerify(ctx, reinterpret_cast<const unsigned char*>(signature.data()),
                       signature.size(), reinterpret_cast<const unsigned char*>(octets.data()),
                       octets.size()) == 1;
  EVP_MD_CTX_free(ctx);
  EVP_PKEY_free(cle);
  return ok ? 1 : 0;
}

ServicesRessourcesEnLigne RessourcesEnLigne_DefinirServices(const ServicesRessourcesEnLigne& s) {
  return famille().installer(s);
}

// Returns the former value so that a test can put it back.
int MisesAJour_DefinirAttentePourTests(int secondes) {
  const int avant = g_attente_essai;
  g_attente_essai = secondes;
  return avant;
}

// Null gives the wait back to the transport in place.
AttenteTransport MisesAJour_DefinirAttenteTransportPourTests(AttenteTransport attendre) {
  const AttenteTransport avant = g_attendre_essai;
  g_attendre_essai = attendre;
  return avant;
}

void MiseAJour_DefinirBundlePourTests(const char* chemin) {
  g_bundle_essai = chemin == nullptr ? "" : chemin;
}
