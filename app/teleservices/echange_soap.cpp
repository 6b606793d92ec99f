/*
 * Sends a request to a remote teleservice over the secure client and turns the answer into text in
 * a window. Teleservice_Appeler reads the service's settings and calls Teleservice_EnvoyerSoap,
 * which opens the connection, fills the body template and then the envelope around it, posts the
 * result, and stores and decodes each part of the answer. Teleservice_GetHttps shares the opening
 * and receiving steps for a plain GET. There is one current connection for all exchanges, and a
 * kept record says whether the next one may go on with it. Failures come back as ECHANGE_ codes,
 * their reason often passing through Qelcomclient.ini.
 */
#include "echange_soap.h"

#include <fcntl.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "analyse_http.h"
#include "chemins.h"
#include "client_tls.h"
#include "coquille.h"
#include "cp1252.h"
#include "decodeur_reponse.h"
#include "fenetres_texte.h"
#include "fichiers_memoire.h"
#include "horloge_systeme.h"
#include "identifiants.h"
#include "modeles_web.h"
#include "profils.h"
#include "reglages_serveur_distant.h"
#include "relais_client.h"
#include "xml.h"

using namespace thelvane::cp1252;

namespace {

constexpr uint32_t kBloc = 16384;
// 16 shifted left by 20 bits is 16,777,216 bytes, the limit on one answer when the profile sets
// none.
constexpr uint64_t kTailleMaxDefaut = 16ULL << 20;
constexpr const char* kOid = "2.25.270245944024485409197374730589661676827";
constexpr const char* kSectionsTrace[] = {"DMP",  "TLSi", "HRi",  "DMTi", "IMTi",
                                          "AATi", "ALDi", "ADRi", "INSi", "SELAMC"};

const char* profil() { return Chemin_ProfilPrincipal(); }

// Reads one key of the main profile; `taille` is the size passed on for the value, which is why
// keys that hold file names or addresses ask for more than the others.
std::string cle(const char* section, const char* nom, const char* defaut, uint32_t taille) {
  return Ini_LireCle(section, nom, defaut, profil(), taille);
}

void journal(int64_t fenetre, const std::string& texte) {
  Fen_AjouterChaine(fenetre, texte.c_str());
}

// ---------------------------------------------------------------------------------------------
// Settings of one exchange.

int niveau_trace() {
  // The highest level found in any of the sections counts for all exchanges: a 3 under one service
  // and 0 elsewhere gives 3. In the SOAP exchange, level 1 traces the answer's parts, 2 adds the
  // request, 3 the raw answer and 4 the raw request.
  int niveau = 0;
  for (const char* s : kSectionsTrace)
    niveau = std::max(niveau, static_cast<int>(GetPrivateProfileInt(s, "Niv_trace", 0, profil())));
  return niveau;
}

int port_serveur() {
  const int p = static_cast<int>(GetPrivateProfileInt("Host", "Port", 443, profil()));
  // A port outside 1 to 65535 falls back to 443; 0 and 70000 both do.
  return p > 0 && p < 65536 ? p : 443;
}

int delai_secondes() {
  return static_cast<int>(GetPrivateProfileInt("Host", "Timeout", 60, profil()));
}

uint64_t taille_max() {
  const std::string v = cle("Host", "Taille_max_reponse", "", 32);
  char* fin = nullptr;
  const unsigned long long n = std::strtoull(v.c_str(), &fin, 10);
  // The value has to be a number from its first character to its last. "4096" is taken as it is,
  // while an absent key, "0" and "16M" (where the conversion stops at the 'M') give the default.
  return v.empty() || *fin != '\0' || n == 0 ? kTailleMaxDefaut : n;
}

// Lets callers append a file name directly: "/srv/logs" becomes "/srv/logs/", and a folder already
// ending in '/' is unchanged.
std::string avec_barre(std::string dossier) {
  if (dossier.empty() || dossier.back() != '/') dossier += '/';
  return dossier;
}

std::string dossier_interface() {
  char d[1024] = {};
  Chemin_RepertoireInterface(d, sizeof d);
  return avec_barre(d);
}

std::string dossier_logs() {
  char d[1024] = {};
  Chemin_RepertoireLogs(d, sizeof d);
  return avec_barre(d);
}

std::string dossier_scripts() {
  char d[1024] = {};
  Chemin_RepertoireScripts(d, sizeof d);
  return avec_barre(d);
}

// A value that names a trace file stays a bare name.
std::string nom_sur(std::string v) {
  // Trace names are built from profile values and template names; turning both kinds of slash into
  // '_' keeps the file in the log folder: "a/b" becomes "a_b".
  for (char& c : v)
    if (c == '/' || c == '\\') c = '_';
  return v;
}

// ---------------------------------------------------------------------------------------------
// Files holding personal data: created 0600, whatever mode an older file had.

int ouvrir_prive(const std::string& chemin, bool ajouter) {
  const int fd =
      ::open(chemin.c_str(),
             O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | (ajouter ? O_APPEND : O_TRUNC), 0600);
  if (fd >= 0) ::fchmod(fd, 0600);
  return fd;
}

bool ecrire_prive(const std::string& chemin, std::string_view octets, bool ajouter) {
  const int fd = ouvrir_prive(chemin, ajouter);
  if (fd < 0) return false;
  std::size_t fait = 0;
  while (fait < octets.size()) {
    // write may take fewer bytes than it was given; the loop goes on from there. An error or a
    // zero ends it, and the caller sees false because `fait` falls short of the size.
    const ssize_t n = ::write(fd, octets.data() + fait, octets.size() - fait);
    if (n <= 0) break;
    fait += static_cast<std::size_t>(n);
  }
  ::close(fd);
  return fait == octets.size();
}

// A trace file: skipped silently when it cannot be written; sensitive contents masked.
void tracer_fichier(const std::string& chemin, std::string_view octets, bool ajouter) {
  // Masking works on the whole text in one go: an element cut across two calls would not have its
  // start and end tags matched. The result of the writing is dropped on purpose, as a trace must
  // not make an exchange fail.
  ecrire_prive(chemin, Teleservice_Masquer(octets), ajouter);
}

// ---------------------------------------------------------------------------------------------
// Connection.

// What the secure-client helper would have left in Qelcomclient.ini for a TLS failure, so that
// the exchange's text gets its reason in French.
void noter_echec_connexion(int resultat) {
  const char* message = "";
  if (resultat == 7 && QelcomClient_DerniereVerification() != X509_V_OK)
    message = "Error connecting SSL object:certificate verify failed";
  else if (resultat == 8)
    message = "Error checking SSL object after connection";
  WritePrivateProfileString("Erreur", "Message", message, Chemin_DossierProfil("Qelcomclient.ini"));
}

// The connection an exchange left open (0x200), and where it goes: the next exchange to the same
// host and port with the same authentication carries its request on it, as the insurers'
// directory expects of its two consecutive requests.
struct ConnexionGardee {
  // Compared with the current connection, not used through this field: the pointer may be out of
  // date by the time it is read.
  SSL* ssl = nullptr;
  std::string hote;
  int port = 0;
  bool carte = false;
};
ConnexionGardee& gardee() {
  // One record for the whole process, like the current connection that it describes.
  static ConnexionGardee g;
  return g;
}

// Still usable: nothing waits to be read, so the server has neither closed it nor sent anything
// out of turn.
bool connexion_vivante(SSL* ssl) {
  // Bytes that the TLS layer has already taken off the socket and decrypted are invisible to poll,
  // so they are asked for separately.
  if (SSL_pending(ssl) > 0) return false;
  pollfd p{SSL_get_fd(ssl), POLLIN, 0};
  // With a wait of 0 the call returns at once. A connection closed by the server counts as
  // readable, so 0, meaning nothing to read, is the one result that allows reuse; an error gives
  // -1 and refuses it.
  return p.fd >= 0 && ::poll(&p, 1, 0) == 0;
}

// Gives the exchange a connection, the kept one if it fits or else a new one, and returns 0 or the
// secure client's opening code. `hote` must not be null, as it is compared with a string.
int ouvrir(const char* hote, uint32_t drapeaux) {
  const int port = port_serveur();
  const bool carte = (drapeaux & ECHANGE_CARTE_CPS) != 0;
  ConnexionGardee& g = gardee();
  SSL* courante = QelcomClient_ConnexionCourante();
  // Host, port and card use all have to match: a connection opened without the card does not serve
  // a request that needs it. The liveness test comes last, once the connection is known to be the
  // recorded one.
  const bool reprise = courante != nullptr && courante == g.ssl && g.hote == hote &&
                       g.port == port && g.carte == carte && connexion_vivante(courante);
  // The record is good for one exchange. It is cleared whether or not it matched, and
  // garder_ou_fermer has to fill it again if the connection is to last longer.
  g = ConnexionGardee{};
  if (reprise) return 0;
  // Any other connection left open is closed before the next one opens.
  QelcomClient_Fermer();
  const int r = carte ? QelcomClient_OuvrirCPS(hote, port) : QelcomClient_Ouvrir(hote, port);
  noter_echec_connexion(r);
  return r;
}

// After an answer: the connection is kept for the next exchange when the flag word asks it,
// else closed.
void garder_ou_fermer(const char* hote, uint32_t drapeaux) {
  if ((drapeaux & ECHANGE_GARDER_CONNEXION) == 0) {
    QelcomClient_Fermer();
    return;
  }
  // Describes the connection in the same terms that ouvrir will compare, the port being read from
  // the profile at this moment.
  gardee() = ConnexionGardee{QelcomClient_ConnexionCourante(), hote != nullptr ? hote : "",
                             port_serveur(), (drapeaux & ECHANGE_CARTE_CPS) != 0};
}

// Words for the opening codes above 0, used by the GET path. The SOAP path writes code 6 itself
// and leaves certificate failures to ajouter_raison.
const char* texte_ouverture(int r) {
  switch (r) {
    case 1:
    case 2:
      return "Erreur d'installation ou d'infrastructure logiciel";
    case 3:
      return "Erreur dans l'extraction du certificat CPS";
    case 4:
      return "Erreur d'accès aux fonctions de la carte CPS"_w1252.c_str();
    case 5:
      return "Connexion impossible";
    case 6:
      return "Connexion réseau impossible au serveur distant"_w1252.c_str();
    case 7:
      return "Connexion SSL impossible au serveur distant (erreur de protocole ou de certificat)";
    case 8:
      return "Erreur de connexion SSL (erreur dans la vérification du certificat "
             "serveur distant)"_w1252.c_str();
    default:
      return "Erreur de connexion";
  }
}

// ---------------------------------------------------------------------------------------------
// Receiving one answer.

struct Reception {
  MessageHttp message{};
  Tampon* corps = nullptr;
  std::string brut;  // the bytes as read, kept for the raw answer trace
  // The body buffer belongs to this object, from construction to destruction; copying is ruled out
  // because two copies would free the same buffer.
  Reception() : corps(NouveauTampon()) { Http_InitMessage(&message); }
  ~Reception() { LibererTampon(corps); }
  Reception(const Reception&) = delete;
  Reception& operator=(const Reception&) = delete;
};

// Reads until the HTTP reader has the whole message. The end of the connection completes an
// answer that runs to it; anything else (a cut answer, a read error, more than the size limit)
// is a receive error, and a silence longer than the time-out ends the exchange; both close the
// connection.
int recevoir(int64_t fenetre, bool noter, bool garder_brut, Reception& r) {
  const int delai = delai_secondes();
  const uint64_t limite = taille_max();
  std::vector<char> bloc(kBloc);
  uint64_t total = 0;
  for (;;) {
    // The time-out applies to each wait, not to the whole answer: a server that keeps sending
    // small pieces is not cut off by it. Nothing is written in the window in this case.
    if (QelcomClient_Attendre(delai) == 0) {
      QelcomClient_Fermer();
      return ECHANGE_CONNEXION;
    }
    int32_t n = 0;
    if (QelcomClient_Lire(bloc.data(), static_cast<int32_t>(bloc.size()), &n) != 0) {
      // A failed read is accepted as the end of the answer under four conditions: something was
      // received, the headers are complete, the HTTP reader agrees that the message may end with
      // the connection, and it found no error.
      if (total > 0 && r.message.dans_entetes == 0 && Http_FinConnexion(&r.message) == 1 &&
          r.message.erreur == 0)
        return ECHANGE_OK;
      journal(fenetre, "Erreur de réception"_w1252.c_str());
      QelcomClient_Fermer();
      return ECHANGE_RECEPTION;
    }
    total += static_cast<uint64_t>(n);
    // Checked before the block reaches the raw copy or the HTTP reader, so neither holds more than
    // the limit. The count covers all bytes received, headers included.
    if (total > limite) {
      journal(fenetre, "Erreur de réception : réponse de plus de "_w1252.c_str() +
                           std::to_string(limite) + " octets");
      QelcomClient_Fermer();
      return ECHANGE_RECEPTION;
    }
    if (noter) journal(fenetre, "\nReçu : "_w1252.c_str() + std::to_string(n) + "\n");
    if (garder_brut) r.brut.append(bloc.data(), static_cast<std::size_t>(n));
    // A result of 1 means that the message is complete; until then the loop waits for more. A
    // complete message still counts as a receive error if the reader flagged one or if its kind is
    // not 'H'.
    if (Http_AjouterRecu(bloc.data(), static_cast<uint32_t>(n), &r.message, r.corps) == 1) {
      if (r.message.erreur != 0 || r.message.genre != 'H') {
        journal(fenetre, "Erreur de réception"_w1252.c_str());
        QelcomClient_Fermer();
        return ECHANGE_RECEPTION;
      }
      return ECHANGE_OK;
    }
  }
}

// Body part n (from 1) as text; empty when there is none.
std::string partie(Reception& r, uint32_t n) {
  Tampon* p = Http_PartieCorps(&r.message, r.corps, n);
  if (p == nullptr) return {};
  std::string t(TexteTampon(p), LongueurTampon(p));
  // The part may be the reception's own buffer, which Reception frees itself; only a separate
  // buffer is freed here, or the first would be freed twice.
  if (p != r.corps) LibererTampon(p);
  return t;
}

// ---------------------------------------------------------------------------------------------
// Action: the first value of the body and its element path.

int texte_non_vide(const char* texte, uint32_t longueur) {
  return longueur > 0 ? Teleservice_CheminTexte(texte, longueur) : 0;
}

// Walks the developed body so that Teleservice_NoterAction can record the action. It has to run
// after the body is developed and before the envelope is, as developper installs a context without
// that callback.
void deriver_action(int64_t fenetre, const std::string& corps) {
  std::string_view v = corps;
  const std::size_t debut = v.find('<');
  std::string a_lire = corps;
  bool declaration = false;
  // The first tag has to start with "<?" and end with "?>" to count as a declaration. Otherwise a
  // UTF-8 one is put in front of the copy that is parsed; the body sent to the server stays as it
  // was.
  if (debut != std::string_view::npos && v.substr(debut).rfind("<?", 0) == 0) {
    const std::size_t fin = v.find('>', debut);
    declaration = fin != std::string_view::npos && fin > 0 && v[fin - 1] == '?';
  }
  if (!declaration) a_lire = "<?xml version=\"1.0\" encoding=\"utf-8\"?>" + corps;
  Teleservice_DefinirContexte("Standard", dossier_interface().c_str(), "", Teleservice_NoterAction);
  Teleservice_DebutReponse();
  if (ParcourirTexteXML(a_lire.data(), a_lire.size(), 1, Teleservice_CheminElement,
                        texte_non_vide) != 1)
    journal(fenetre, "\n\n>>> Invalid XML document\n");
}

// Fills the template at `chemin` and returns it as a string, empty if nothing was generated.
// `corps` is the text offered to the template: empty when the body itself is being built, the
// finished body when the envelope is.
std::string developper(const std::string& chemin, const std::string& corps) {
  Teleservice_DefinirContexte("Standard", dossier_interface().c_str(), corps.c_str(), nullptr);
  Tampon* t = Teleservice_GenererRequete(chemin.c_str());
  if (t == nullptr) return {};
  std::string r(TexteTampon(t), LongueurTampon(t));
  LibererTampon(t);
  return r;
}

std::string nom_fichier(const std::string& chemin) {
  const std::size_t barre = chemin.find_last_of('/');
  return barre == std::string::npos ? chemin : chemin.substr(barre + 1);
}

std::string date_utc() {
  // The time is UTC, as the final Z says. tm counts years from 1900 and months from 0, so 124 and
  // 2 are written as 2024-03.
  const std::time_t t = thelvane::plateforme::maintenant().tv_sec;
  std::tm tm{};
  gmtime_r(&t, &tm);
  char d[80];
  std::snprintf(d, sizeof d, "%4.4d-%2.2d-%2.2dT%2.2d:%2.2d:%2.2dZ", tm.tm_year + 1900,
                tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return d;
}

// The whole SOAP exchange, as one ordered sequence. Failures before the connection opens just
// return; once it is open, this function or recevoir closes it on a failure, so that no half-used
// connection is left for the next exchange.
int envoyer_soap(int64_t fenetre, const char* enveloppe, const char* corps_modele, const char* url,
                 const char* hote, uint32_t drapeaux, int32_t numero) {
  // Test route: a file beside the profile decoded in place of the exchange.
  const std::string fichier_test = cle("Reponse", "File", "", 32);
  if (!fichier_test.empty()) {
    // A name that is not a simple one is not opened: the exchange then ends as a success with
    // nothing decoded, and no request is sent either.
    if (Chemin_NomSimple(fichier_test.c_str()) == 0) return ECHANGE_OK;
    Teleservice_DecoderReponse(fenetre, Chemin_DossierProfil(fichier_test.c_str()), drapeaux,
                               numero);
    return ECHANGE_OK;
  }
  // A request without its envelope template is not sent: an empty envelope would go out as a
  // request of no content.
  if (enveloppe == nullptr || !Fichier_LireTout(enveloppe).has_value()) {
    journal(fenetre, "Modèle de requête absent : "_w1252.c_str() +
                         nom_fichier(enveloppe != nullptr ? enveloppe : "") + "\n");
    return ECHANGE_RECEPTION;
  }
  char connect[1024] = {};
  Chemin_FichierInterface("Connect.par", connect, sizeof connect);
  WritePrivateProfileString("CPS", "DateTime", date_utc().c_str(), connect);

  const int ouverture = ouvrir(hote, drapeaux);
  if (ouverture != 0) {
    // Other failures are not named here. For a certificate failure the reason waits in
    // Qelcomclient.ini, where ajouter_raison picks it up; for code 6 that file holds an empty
    // message, so the line has to be written now.
    if (ouverture == 6)
      journal(fenetre, "Connexion réseau impossible au serveur distant"_w1252.c_str());
    return ECHANGE_CONNEXION;
  }

  WritePrivateProfileString("Standard", "OID", kOid, profil());
  // New identifiers for each request, one generator call per key. They are stored before the trace
  // key is read, since that key is made from values of this same section, by default MessageID.
  for (const char* nom : {"MessageID", "Assertion_ID", "HL7Id", "HL7queryId"})
    WritePrivateProfileString("Standard", nom, UUID_Generer(), profil());
  const std::string cle_trace = nom_sur(Teleservice_CleTrace());
  const int niveau = niveau_trace();
  const std::string corps_chemin = corps_modele != nullptr ? corps_modele : "";
  const std::string nom_corps = nom_sur(nom_fichier(corps_chemin));
  const std::string logs = dossier_logs();

  // The body comes first because the envelope is developed around it, and the action is derived
  // from it in between.
  const std::string corps = developper(corps_chemin, "");
  deriver_action(fenetre, corps);
  const std::string env = developper(enveloppe != nullptr ? enveloppe : "", corps);
  // The connection is already open at this point, unlike in the check for a missing template, so
  // it has to be closed.
  if (env.empty()) {
    journal(fenetre, "Modèle de requête vide : "_w1252.c_str() + nom_fichier(enveloppe) + "\n");
    QelcomClient_Fermer();
    return ECHANGE_RECEPTION;
  }
  if (niveau >= 2)
    tracer_fichier(logs + "Requete_" + nom_corps + "_" + cle_trace + ".xml", env, false);

  // The request builder takes over the buffer made here and frees it; the one it returns is this
  // function's to free, which is done as soon as its bytes are copied.
  Tampon* requete = Http_RequetePostSoap(NouveauTamponChaine(env.c_str()), url, hote);
  const std::string octets(TexteTampon(requete), LongueurTampon(requete));
  LibererTampon(requete);
  if (QelcomClient_Ecrire(octets.data(), static_cast<int64_t>(octets.size())) != 0) {
    journal(fenetre, "Erreur de réception"_w1252.c_str());
    QelcomClient_Fermer();
    return ECHANGE_RECEPTION;
  }
  journal(fenetre, "\nEnvoyé : "_w1252.c_str() + std::to_string(octets.size()) +
                       "\nRequête "_w1252.c_str() + nom_corps + " " + cle_trace + "\n");
  if (niveau >= 4)
    tracer_fichier(logs + "Requete_brute_" + nom_corps + "_" + cle_trace + ".txt", octets, true);

  Reception r;
  // The raw bytes are kept only from trace level 3 on. They are traced before the result is looked
  // at, so a cut or refused answer leaves its trace as well.
  const int recu = recevoir(fenetre, true, niveau >= 3, r);
  if (niveau >= 3 && !r.brut.empty())
    tracer_fichier(logs + "Reponse_brute_" + nom_corps + "_" + cle_trace + ".txt", r.brut, true);
  if (recu != ECHANGE_OK) return recu;
  if (r.message.statut == 404) {
    journal(fenetre, "Service absent du serveur distant (HTTP 404)\n");
    QelcomClient_Fermer();
    return ECHANGE_ABSENT;
  }
  // The answer is entirely in memory by now, so the connection can be closed or handed on before
  // the parts are decoded.
  garder_ou_fermer(hote, drapeaux);

  std::string base = nom_corps;
  // The dots of the template name go, leaving the extension as the one dot: for "Corps.txt" the
  // first part is stored as Reponse_Corps_txt_1.par.
  std::replace(base.begin(), base.end(), '.', '_');
  const std::string interface = dossier_interface();
  for (uint32_t n = 1;; ++n) {
    const std::string texte = partie(r, n);
    // Parts are numbered from 1 without a known count; the first empty one ends the loop.
    if (texte.empty()) break;
    if (niveau >= 1)
      tracer_fichier(
          logs + "Reponse_" + nom_corps + "_" + cle_trace + "_" + std::to_string(n) + ".xml", texte,
          false);
    const std::string fichier = interface + "Reponse_" + base + "_" + std::to_string(n) + ".par";
    // This file gets the part as received, unlike the trace above, because the decoder reads the
    // answer back from it.
    if (!ecrire_prive(fichier, texte, false))
      BoiteMessage(fenetre, fichier.c_str(), "Ecriture de fichier impossible", 0x08);
    journal(fenetre, "Partie " + std::to_string(n) + " : " + std::to_string(texte.size()) + "\n");
    Teleservice_DecoderReponse(fenetre, fichier.c_str(), drapeaux, numero);
  }
  return ECHANGE_OK;
}

struct Traduction {
  const char* message;
  const char* texte;
};
// Connection messages and the French text shown for each. The search is by equality over the whole
// message, so a message with one more word is not translated.
const Traduction kTraductions[] = {
    {"Error connecting to remote machine:bad hostname lookup",
     "Connexion réseau impossible au serveur distant"_w1252.c_str()},
    {"Error connecting to remote machine:connect error",
     "Connexion réseau impossible au serveur distant"_w1252.c_str()},
    {"Error connecting to remote machine:No route to host:connect error",
     "Connexion réseau impossible au serveur distant"_w1252.c_str()},
    {"Error connecting to remote machine:Network is unreachable:connect error",
     "Connexion réseau impossible au serveur distant"_w1252.c_str()},
    {"Error connecting SSL object:sslv3 alert certificate expired",
     "Connexion sécurisée impossible : erreur 992 carte CPS expirée"_w1252.c_str()},
    {"Error connecting SSL object:certificate verify failed",
     "Connexion réseau impossible au serveur distant : échec dans la vérification du "
     "certificat serveur"_w1252.c_str()},
    {"Error checking SSL object after connection",
     "Connexion réseau impossible au serveur distant : le certificat serveur est incohérent "
     "avec le dommaine serveur requis"_w1252.c_str()},
    {"Connexion SSL fermée"_w1252.c_str(),
     "Connexion réseau impossible au serveur distant : la connexion sécurisée avec le "
     "serveur distant a été interrompue"_w1252.c_str()},
};

void ajouter_raison(int64_t fenetre) {
  // No message means nothing to add. One that is not in the table is written as it stands, so that
  // the reason is not lost.
  const std::string message =
      Ini_LireCle("Erreur", "Message", "", Chemin_DossierProfil("Qelcomclient.ini"), 256);
  if (message.empty()) return;
  for (const Traduction& t : kTraductions) {
    if (message == t.message) {
      journal(fenetre, t.texte);
      return;
    }
  }
  journal(fenetre, message);
}

// Whole lines of the window into the result, each with '\n', the whole ended by NUL; a line
// that does not fit is skipped and the next one tried.
void copier_resultat(int64_t fenetre, char* resultat, int32_t taille) {
  if (resultat == nullptr || taille <= 0) return;
  // One byte is set aside for the final NUL. With a size of 12 there are 11 left: a line of 5
  // takes 6 and leaves 5, a line of 8 would need 9 and is skipped, a line of 3 takes 4 and leaves
  // 1, and the NUL goes to position 10.
  int64_t reste = taille - 1;
  int64_t pos = 0;
  const int32_t lignes = Fen_NombreLignes(fenetre);
  // Sized for the window's whole text, so that a single line, however long, fits with its NUL; a
  // negative length counts as 0.
  std::vector<char> ligne(
      static_cast<std::size_t>(std::max<int64_t>(Fen_LongueurTexte(fenetre), 0)) + 2);
  for (int32_t i = 0; i < lignes; ++i) {
    if (Fen_LireLigne(fenetre, i, ligne.data(), static_cast<int64_t>(ligne.size())) != FEN_OK)
      continue;
    const int64_t l = static_cast<int64_t>(std::strlen(ligne.data()));
    if (l + 1 >= reste) continue;
    std::memcpy(resultat + pos, ligne.data(), static_cast<std::size_t>(l));
    resultat[pos + l] = '\n';
    pos += l + 1;
    reste -= l + 1;
  }
  resultat[pos] = '\0';
}

// ---------------------------------------------------------------------------------------------
// The relay's services.

int32_t get_https_relais(int64_t fenetre, const char* hote, const char* url, std::string* corps) {
  Tampon* t = NouveauTampon();
  const int r = Teleservice_GetHttps(fenetre, url, hote, ECHANGE_CARTE_CPS, t);
  if (r == ECHANGE_OK && corps != nullptr) corps->append(TexteTampon(t), LongueurTampon(t));
  LibererTampon(t);
  return r == ECHANGE_OK ? 1 : 0;
}

int32_t preparer_hote2(int64_t) { return RozArude_Configurer(); }

}  // namespace

// Joins with '_' the values of the [Standard] keys that Key lists, to name the trace files of one
// exchange. With "MessageID+HL7Id" and the values "a1" and "b2" the result is "a1_b2". A list that
// names no key at all gives "undef".
std::string Teleservice_CleTrace() {
  const std::string liste = cle("Standard", "Key", "MessageID", 1024);
  std::string r;
  bool vide = true;
  std::size_t i = 0;
  while (i <= liste.size()) {
    // Without a further '+', the end of the list serves as the end of the name, and i then becomes
    // the size plus one, which stops the loop.
    const std::size_t j = std::min(liste.find('+', i), liste.size());
    const std::string nom = liste.substr(i, j - i);
    if (!nom.empty()) {
      vide = false;
      const std::string v = cle("Standard", nom.c_str(), "", 80);
      if (!v.empty()) {
        // The position counts as well as the text so far: when the first key has no value and the
        // second has "b2", the result is "_b2".
        if (!r.empty() || i > 0) r += "_";
        r += v;
      }
    }
    i = j + 1;
  }
  return vide ? "undef" : r;
}

// Copies the text tag by tag and replaces the content of the listed elements with "***", keeping
// the tags: "<ns:NIR>123</ns:NIR>" becomes "<ns:NIR>***</ns:NIR>". Text ahead of the first '<',
// such as the headers of a raw trace, passes through unchanged. The entries of the list have to be
// in lower case and without prefix, as that is how names are compared.
std::string Teleservice_Masquer(std::string_view t) {
  static constexpr const char* kSensibles[] = {"assertion",       "binarysecuritytoken",
                                               "securitytoken",   "signaturevalue",
                                               "x509certificate", "nir",
                                               "nirod",           "nirbeneficiaire",
                                               "matricule",       "token",
                                               "tokenapob"};
  std::string r;
  r.reserve(t.size());
  std::size_t i = 0;
  while (i < t.size()) {
    const std::size_t lt = t.find('<', i);
    if (lt == std::string_view::npos || lt + 1 >= t.size()) break;
    const std::size_t gt = t.find('>', lt);
    if (gt == std::string_view::npos) break;
    r.append(t.substr(i, gt + 1 - i));
    i = gt + 1;
    // End tags, declarations, comments and empty elements have no content to mask; they are
    // already copied and are passed over.
    if (t[lt + 1] == '/' || t[lt + 1] == '?' || t[lt + 1] == '!' || t[gt - 1] == '/') continue;
    const std::size_t fin_nom = t.find_first_of(" \t\r\n/>", lt + 1);
    const std::string_view nom = t.substr(lt + 1, fin_nom - lt - 1);
    // The prefix is dropped for the comparison only; the search for the end tag further down uses
    // the full name as written.
    std::string local(nom.substr(nom.find(':') == std::string_view::npos ? 0 : nom.find(':') + 1));
    for (char& c : local) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find_if(std::begin(kSensibles), std::end(kSensibles),
                     [&](const char* s) { return local == s; }) == std::end(kSensibles))
      continue;
    // The matching end tag, elements of the same name nested inside counted.
    const std::string ouvre = "<" + std::string(nom), ferme = "</" + std::string(nom) + ">";
    int profondeur = 1;
    std::size_t k = i;
    while (profondeur > 0) {
      const std::size_t a = t.find(ouvre, k), f = t.find(ferme, k);
      if (f == std::string_view::npos) break;
      if (a != std::string_view::npos && a < f) {
        // The search for "<nir" also hits "<nirod>"; the next character tells whether the name
        // ends there, and only then is it a nested element of the same name.
        const char suivant = a + ouvre.size() < t.size() ? t[a + ouvre.size()] : '\0';
        if (suivant == ' ' || suivant == '>' || suivant == '\t' || suivant == '\r' ||
            suivant == '\n')
          ++profondeur;
        k = a + ouvre.size();
      } else {
        // Content is replaced once, at the outermost end tag: an element nested in one of the same
        // name takes the depth from 1 to 2 and back, and a single "***" stands for both. The
        // position is set on the end tag, which the outer loop then copies like any other.
        if (--profondeur == 0) {
          r.append("***");
          i = f;
        }
        k = f + ferme.size();
      }
    }
    if (profondeur > 0) {
      // No end: everything after the start tag is withheld.
      r.append("***");
      return r;
    }
  }
  if (i < t.size()) r.append(t.substr(i));
  return r;
}

// Takes over `enveloppe` and frees it, and returns a new buffer that the caller frees. A null
// envelope gives a request with an empty body and a length of 0.
Tampon* Http_RequetePostSoap(Tampon* enveloppe, const char* url, const char* hote) {
  const std::string corps = enveloppe != nullptr
                                ? std::string(TexteTampon(enveloppe), LongueurTampon(enveloppe))
                                : std::string();
  LibererTampon(enveloppe);
  std::string chemin = url != nullptr ? url : "";
  // The request line needs a path that starts with '/': "svc/a" becomes "/svc/a", and a null or
  // empty address "/".
  if (chemin.empty() || chemin[0] != '/') chemin.insert(0, "/");
  const std::string r = "POST " + chemin + " HTTP/1.1\r\n" + "User-Agent: brastoln\r\n" +
                        "Host: " + (hote != nullptr ? hote : "") + "\r\n" +
                        "Connection: Keep-Alive\r\n" +
                        "Content-Length: " + std::to_string(corps.size()) + "\r\n" +
                        "Content-Type: application/soap+xml; charset=utf-8\r\n\r\n" + corps;
  Tampon* t = NouveauTamponTaille(static_cast<uint32_t>(r.size()));
  AffecterTamponN(t, r.data(), static_cast<uint32_t>(r.size()));
  return t;
}

int Teleservice_EnvoyerSoap(int64_t fenetre, const char* enveloppe, const char* corps,
                            const char* url, const char* hote, uint32_t drapeaux,
                            int32_t numeroDocument) {
  // No standard exception leaves this function: one becomes a receive error, with the connection
  // closed since its state is unknown.
  try {
    return envoyer_soap(fenetre, enveloppe, corps, url, hote, drapeaux, numeroDocument);
  } catch (const std::exception&) {
    QelcomClient_Fermer();
    return ECHANGE_RECEPTION;
  }
}

// Runs the service that the profile describes. With a result buffer the window is opened and
// closed here and its text is copied out; without one the window is the caller's, and the line FIN
// marks the end of the exchange there.
int Teleservice_Appeler(int64_t fenetre, int32_t, uint32_t drapeaux, char* resultat,
                        int32_t taille) {
  int r = ECHANGE_OK;
  try {
    if (resultat != nullptr) Fen_Ouvrir(fenetre);
    const std::string scripts = dossier_scripts();
    // The template names are read whole: the shared medical record's run past 31 characters
    // ("TD3.1_GetSubmissionSetAndContents.txt"), and a cut name finds no template.
    const std::string enveloppe = scripts + cle("Requete", "Envelope", "", 256);
    const std::string url = cle("Host", "URL", "", 256);
    const std::string hote = cle("Host", "Host", "", 64);
    const std::string racine = cle("Host", "Rootcert", "", 32);
    // Installed before the first connection opens, for which it is needed.
    if (!racine.empty()) InstallerCertificatRacine(racine.c_str());
    const std::string corps = scripts + cle("Requete", "Body", "", 256);
    WritePrivateProfileString("Host", "Name", hote.c_str(),
                              Chemin_DossierProfil("Qelcomclient.ini"));
    // Without either of these bits nothing is sent, and the call ends as a success.
    if ((drapeaux & (ECHANGE_DMP | ECHANGE_TELESERVICE)) != 0)
      r = Teleservice_EnvoyerSoap(fenetre, enveloppe.c_str(), corps.c_str(), url.c_str(),
                                  hote.c_str(), drapeaux, 0);
    // A shared-record service that names a second request ([Host] URLbis and [Requete] Bodybis:
    // the contents of the submission sets found, the documents found) sends it once the first
    // answer is decoded, whose keys its template takes; both answers go to the same log.
    if (r == ECHANGE_OK && (drapeaux & ECHANGE_DMP) != 0) {
      const std::string url_bis = cle("Host", "URLbis", "", 256);
      const std::string corps_bis = cle("Requete", "Bodybis", "", 256);
      // Both the address and the body of the second request have to be given; the envelope and the
      // host are those of the first.
      if (!url_bis.empty() && !corps_bis.empty())
        r = Teleservice_EnvoyerSoap(fenetre, enveloppe.c_str(), (scripts + corps_bis).c_str(),
                                    url_bis.c_str(), hote.c_str(), drapeaux, 0);
    }
    if (r != ECHANGE_OK) ajouter_raison(fenetre);
  } catch (const std::exception&) {
    r = ECHANGE_RECEPTION;
  }
  if (resultat != nullptr) {
    // Copied before the window closes, and on failure too: the reason added above then reaches the
    // caller in the result.
    copier_resultat(fenetre, resultat, taille);
    Fen_Fermer(fenetre);
  } else {
    journal(fenetre, "\n\nFIN\n");
  }
  return r;
}

// Sends a GET and appends the answer's parts to `sortie`. With `sortie` null the answer is still
// received in full, so that a kept connection has nothing of it left to read, and is then dropped.
int Teleservice_GetHttps(int64_t fenetre, const char* url, const char* hote, uint32_t drapeaux,
                         Tampon* sortie) {
  try {
    // With this bit the request goes out on the current connection as it is, without the checks of
    // ouvrir, so the caller must have one open.
    if ((drapeaux & ECHANGE_CONNEXION_REPRISE) == 0) {
      const int o = ouvrir(hote != nullptr ? hote : "", drapeaux);
      if (o != 0) {
        journal(fenetre, texte_ouverture(o));
        return ECHANGE_CONNEXION;
      }
    }
    std::string chemin = url != nullptr ? url : "";
    if (chemin.empty() || chemin[0] != '/') chemin.insert(0, "/");
    const std::string get = "GET " + chemin + " HTTP/1.1\r\nUser-Agent: brastoln\r\nHost: " +
                            (hote != nullptr ? hote : "") + "\r\n\r\n";
    if (QelcomClient_Ecrire(get.data(), static_cast<int64_t>(get.size())) != 0) {
      journal(fenetre, "Erreur de réception"_w1252.c_str());
      QelcomClient_Fermer();
      return ECHANGE_RECEPTION;
    }
    Reception r;
    const int recu = recevoir(fenetre, false, false, r);
    if (recu != ECHANGE_OK) return recu;
    if (r.message.statut == 404) {
      QelcomClient_Fermer();
      return ECHANGE_ABSENT;
    }
    garder_ou_fermer(hote, drapeaux);
    for (uint32_t n = 1; sortie != nullptr; ++n) {
      const std::string texte = partie(r, n);
      if (texte.empty()) break;
      // Parts are separated, not ended, by a line break: "A" and "B" give "A\r\nB", and a single
      // part is appended alone.
      if (n > 1) AjouterTampon(sortie, "\r\n");
      AjouterTamponN(sortie, texte.data(), static_cast<uint32_t>(texte.size()));
    }
    return ECHANGE_OK;
  } catch (const std::exception&) {
    QelcomClient_Fermer();
    return ECHANGE_RECEPTION;
  }
}

// Prepares the settings for the second host and returns 1 in each case. The second application
// defaults to the first, so the "none" branch is also taken when the first is set to "none" and
// the second is absent.
int RozArude_Configurer() {
  const char* p = Ini_SectionParametres();
  const std::string application = cle(p, "Application_QelcomClient", "", 256);
  const std::string application2 = cle(p, "Application_QelcomClient_2", application.c_str(), 256);
  if (application2 == "none") {
    const std::string hote = cle("RozArude", "Host_2", "", 256);
    const std::string port = cle("RozArude", "Port_2", "", 32);
    // An empty host or port leaves the setting already in the profile as it is.
    if (!hote.empty()) WritePrivateProfileString(p, "QelcomClient_Host", hote.c_str(), profil());
    if (!port.empty()) WritePrivateProfileString(p, "QelcomClient_Port", port.c_str(), profil());
  } else if (!cle(p, "QelcomClient_Host_2", "", 256).empty()) {
    const std::string racine = cle("RozArude", "Rootcert", "RootcertC_Rozarude.pem", 256);
    InstallerCertificatRacine(racine.c_str());
  }
  return 1;
}

void Teleservices_InstallerEchanges() {
  // The set in place is installed again with these two: members on their fallback stay so.
  ServicesRelaisClient s = RelaisClient_Services();
  s.QelcomClient_PreparerHote2 = preparer_hote2;
  s.Teleservice_GetHttps = get_https_relais;
  RelaisClient_DefinirServices(s);
}
