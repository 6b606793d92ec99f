#include "serveur_http.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "definition_commande.h"
#include "dossier_application.h"
#include "dossiers.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "mode_commande.h"
#include "modeles_web.h"
#include "profils.h"
#include "reponses_web.h"
#include "serveur_commun.h"
#include "serveur_tcp.h"
#include "services_commande.h"
#include "soap.h"
#include "sockets_tcp.h"
#include "traces.h"
#include "xml.h"

namespace {

using namespace thelvane::cp1252;

constexpr std::size_t kTailleChemin = 1024;
constexpr std::size_t kTailleCible = 4095;      // request target, without its terminator
constexpr std::size_t kTailleCibleCasse = 511;  // copy of the target in its own case
constexpr std::size_t kTailleNomCourt = 32;     // flux, config, section, code_porteur, Obj
constexpr int32_t kRequeteOrdinaire = 1;
constexpr int32_t kRequeteSoap = 3;

struct EtatServeurWeb {
  int32_t actif = 0;
  int ecoute = -1;
  int client_boucle = -1;  // the accepted connection, closed by the loop
  int client = -1;         // where answers go; -1 once an answer closed the connection
  int32_t genre_requete = kRequeteOrdinaire;
  // Form-field state: kept from one request to the next until a request gives new values.
  std::string flux;
  std::string section;
  // Limits of one request, and the peer filter when listening on another address.
  thelvane::serveur::LimitesRequete limites{kWebDelaiParDefaut * 1000, kWebTailleMaxParDefaut};
  std::string* liste = nullptr;  // the LIST? answer being built
};

EtatServeurWeb& etat() {
  static EtatServeurWeb e;
  return e;
}

const char* section_parametres() { return "Paramètres"_w1252.c_str(); }
const char* section_repertoires() { return "Répertoires"_w1252.c_str(); }

std::string lire_cle(const char* section, const char* cle, const char* defaut,
                     const char* fichier) {
  char valeur[kTailleChemin];
  GetPrivateProfileString(section, cle, defaut, valeur, sizeof valeur, fichier);
  return valeur;
}

bool parametre_oui(const char* cle) {
  return Ini_LireOuiNon(section_parametres(), cle, 0, Chemin_ProfilPrincipal()) != 0;
}

bool garder_connexion() { return parametre_oui("Web_serveur_keep_alive"); }

// Overwrites a text that may hold a card-holder code before its memory is given back.
void effacer(std::string& texte) {
  if (!texte.empty()) explicit_bzero(texte.data(), texte.size());
  texte.clear();
}

// Overwrites the text at the end of the scope, on every way out.
class Effacement {
 public:
  explicit Effacement(std::string& texte) : texte_(texte) {}
  ~Effacement() { effacer(texte_); }
  Effacement(const Effacement&) = delete;
  Effacement& operator=(const Effacement&) = delete;

 private:
  std::string& texte_;
};

std::string coupe(std::string_view texte, std::size_t place) {
  return std::string(texte.substr(0, place - 1));
}

std::string url_decoder(std::string_view texte, bool plus_en_blanc, std::size_t place) {
  std::string sortie(place, '\0');
  Url_Decoder(sortie.data(), place, texte.data(), texte.size(), plus_en_blanc ? 1 : 0);
  sortie.resize(std::strlen(sortie.c_str()));
  return sortie;
}

std::string majuscules(std::string_view texte) {
  std::string m(texte);
  for (char& c : m) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return m;
}

bool commence_par(std::string_view texte, std::string_view debut) {
  return texte.substr(0, debut.size()) == debut;
}

// ---------------------------------------------------------------------------------------------
// Sending.

bool envoyer_octets(int socket, const char* octets, std::size_t n) {
  while (n > 0) {
    const ssize_t envoye = send(socket, octets, n, MSG_NOSIGNAL);
    if (envoye < 0 && errno == EINTR) continue;
    if (envoye <= 0) {
      Trace_Analyse("Error : error sending response to client.\n");
      return false;
    }
    octets += envoye;
    n -= static_cast<std::size_t>(envoye);
  }
  return true;
}

void journaliser(const char* octets, std::size_t n) {
  Commande_Services().journal_ecrire_texte(0, octets, static_cast<int64_t>(n));
}

// The header part of an answer (up to its first "\r\n\r\n").
std::size_t longueur_tete(const Tampon* reponse) {
  const std::string_view texte(reponse->texte, reponse->longueur);
  const std::size_t fin = texte.find("\r\n\r\n");
  return fin == std::string_view::npos ? texte.size() : fin;
}

enum class Journal { rien, tete, tout };

// Sends a built answer up to its first zero byte, then closes the socket unless keep-alive.
void envoyer_texte(int socket, Tampon* reponse, Journal journal) {
  if (reponse == nullptr) return;
  if (journal != Journal::rien && parametre_oui("Web_response")) {
    journaliser(reponse->texte,
                journal == Journal::tete ? longueur_tete(reponse) : std::strlen(reponse->texte));
  }
  Web_EnvoyerTexteSocket(socket, reponse->texte);
  LibererTampon(reponse);
  Web_FermerSocket(socket);
}

// Sends a built answer with its exact length (binary bodies), header part journaled.
void envoyer_exact(int socket, Tampon* reponse) {
  if (reponse == nullptr) return;
  if (parametre_oui("Web_response")) journaliser(reponse->texte, longueur_tete(reponse));
  const bool ok = envoyer_octets(socket, reponse->texte, reponse->longueur);
  LibererTampon(reponse);
  if (ok) Trace_Analyse("\nResponse sent");
  Web_FermerSocket(socket);
}

Tampon* corps_texte(std::string_view texte) {
  Tampon* corps = NouveauTamponTaille(static_cast<uint32_t>(texte.size()));
  if (corps != nullptr) AffecterTamponN(corps, texte.data(), static_cast<uint32_t>(texte.size()));
  return corps;
}

// ---------------------------------------------------------------------------------------------
// Files.

bool lire_fichier(const std::string& chemin, std::string& contenu) {
  struct stat s {};
  if (stat(chemin.c_str(), &s) != 0 || !S_ISREG(s.st_mode)) return false;
  std::FILE* f = std::fopen(chemin.c_str(), "rb");
  if (f == nullptr) return false;
  contenu.clear();
  char bloc[65536];
  std::size_t n = 0;
  while ((n = std::fread(bloc, 1, sizeof bloc, f)) > 0) contenu.append(bloc, n);
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

// The file replaced whole (0644 under the mask): a write that fails leaves the old file as it was.
bool ecrire_fichier(const std::string& chemin, std::string_view octets) {
  using namespace thelvane::plateforme;
  return remplacer_fichier(chemin, octets, mode_sous_masque(0644)) == EchecRemplacement::aucun;
}

// Finds a relative path under `base`, each component matched exactly or, failing that,
// ignoring ASCII case (the pages are named as on a file system that ignores case). Empty when
// there is no such file.
std::string resoudre_sans_casse(const std::string& base, std::string_view relatif) {
  std::string chemin = base;
  while (!relatif.empty()) {
    const std::size_t barre = relatif.find('/');
    const std::string composant(relatif.substr(0, barre));
    relatif = barre == std::string_view::npos ? std::string_view{} : relatif.substr(barre + 1);
    if (composant.empty()) continue;
    std::string candidat = chemin + "/" + composant;
    struct stat s {};
    if (stat(candidat.c_str(), &s) != 0) {
      DIR* d = opendir(chemin.c_str());
      if (d == nullptr) return {};
      candidat.clear();
      while (const dirent* entree = readdir(d)) {
        if (strcasecmp(entree->d_name, composant.c_str()) == 0) {
          candidat = chemin + "/" + entree->d_name;
          break;
        }
      }
      closedir(d);
      if (candidat.empty()) return {};
    }
    chemin = candidat;
  }
  return chemin;
}

// A name for the Pages directory from a URL: relative, no "..", no backslash, no NUL.
bool chemin_page_sur(std::string_view relatif) {
  if (relatif.empty() || relatif.find('\\') != std::string_view::npos) return false;
  return Chemin_NomRelatifSur(std::string(relatif).c_str()) != 0;
}

std::string dossier_pages() {
  std::string defaut = std::string(Chemin_DossierApplication()) + "Pages";
  std::string dossier =
      lire_cle(section_repertoires(), "Pages", defaut.c_str(), Chemin_ProfilPrincipal());
  if (dossier.size() > 1 && dossier.back() == '/') dossier.pop_back();
  return dossier;
}

const char* type_mime(std::string_view cible) {
  struct Type {
    const char* extension;
    const char* type;
  };
  static constexpr Type kTypes[] = {
      {".css", "text/css"},        {".js", "application/javascript"},
      {".zip", "application/zip"}, {".pdf", "application/pdf"},
      {".gif", "image/gif"},       {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},     {".png", "image/png"},
      {".svg", "image/svg+xml"},   {".tif", "image/tiff"},
      {".tiff", "image/tiff"},
  };
  for (const Type& t : kTypes) {
    const std::size_t n = std::strlen(t.extension);
    if (cible.size() >= n && strncasecmp(cible.data() + cible.size() - n, t.extension, n) == 0) {
      return t.type;
    }
  }
  return "text/html";
}

bool extension_xml(std::string_view cible) {
  return cible.size() >= 4 && strncasecmp(cible.data() + cible.size() - 4, ".xml", 4) == 0;
}

// ---------------------------------------------------------------------------------------------
// Request parameters.

// Calls `f(name, value)` for each "&"-separated item of a query or form line, split at its
// first "=" (no "=": an empty value).
template <typename F>
void pour_chaque_item(std::string_view texte, F&& f) {
  while (!texte.empty()) {
    const std::size_t et = texte.find('&');
    const std::string_view item = texte.substr(0, et);
    texte = et == std::string_view::npos ? std::string_view{} : texte.substr(et + 1);
    const std::size_t egal = item.find('=');
    f(item.substr(0, egal),
      egal == std::string_view::npos ? std::string_view{} : item.substr(egal + 1));
  }
}

struct Parametres {
  std::string id, dir, obj, cle, val, flux, modele, modele_alt, modele_err, xsl, xsd;
  std::string config;  // the profile file of the keys of this request (none: empty)
};

// The ".xml" twin of an interface file: its extension replaced.
std::string jumeau_xml(const std::string& nom) {
  const std::size_t point = nom.rfind('.');
  return (point == std::string::npos ? nom : nom.substr(0, point)) + ".xml";
}

// `flux` of a query or form: the interface file is removed at once (with its ".xml" twin when
// `FluxXML` is "O") and receives the keys that follow.
void prendre_flux(std::string_view valeur) {
  EtatServeurWeb& e = etat();
  e.flux = coupe(valeur, kTailleNomCourt);
  if (Chemin_NomSimple(e.flux.c_str()) == 0) {
    Trace_Analyse("Nom de flux refuse\n");
    e.flux.clear();
    return;
  }
  char chemin[kTailleChemin];
  Chemin_SupprimerFichierInterface(e.flux.c_str(), chemin, sizeof chemin);
  if (parametre_oui("FluxXML")) {
    Chemin_SupprimerFichierInterface(jumeau_xml(e.flux).c_str(), chemin, sizeof chemin);
  }
}

// A key written from a query, a form or a JSON body: "section/key" or a key under the default
// section, into the `flux` file or else the `config` file; an empty value deletes the key.
void ecrire_cle(std::string_view nom, const std::string& valeur, const std::string& config) {
  const EtatServeurWeb& e = etat();
  std::string fichier;
  if (!e.flux.empty()) {
    char chemin[kTailleChemin];
    Chemin_FichierInterface(e.flux.c_str(), chemin, sizeof chemin);
    fichier = chemin;
  } else if (!config.empty()) {
    fichier = config;
  } else {
    return;
  }
  std::string section = e.section;
  std::string cle(nom.substr(0, 63));
  if (const std::size_t barre = nom.find('/'); barre != std::string_view::npos) {
    section = coupe(nom.substr(0, barre), kTailleNomCourt);
    cle = std::string(nom.substr(barre + 1, 63));
  }
  if (cle.empty() || section.empty()) return;
  WritePrivateProfileString(section.c_str(), cle.c_str(), valeur.empty() ? nullptr : valeur.c_str(),
                            fichier.c_str());
}

// The profile file named by `config`: "Thelvane.ini" the application profile, any other bare
// name a file of the application folder.
std::string fichier_config(std::string_view valeur) {
  const std::string nom = coupe(valeur, kTailleNomCourt);
  if (nom == "Thelvane.ini") return Chemin_ProfilPrincipal();
  if (Chemin_NomSimple(nom.c_str()) == 0) return {};
  return std::string(Chemin_DossierApplication()) + nom;
}

// Splits the query of the target (as received) into the parameters; the key items are
// written as they come.
Parametres decoder_requete(std::string_view cible) {
  Parametres p;
  const std::size_t question = cible.find('?');
  if (question == std::string_view::npos) return p;
  std::string_view requete = cible.substr(question + 1);
  requete = requete.substr(0, requete.find(' '));
  EtatServeurWeb& e = etat();
  pour_chaque_item(requete, [&](std::string_view nom, std::string_view brut) {
    auto texte = [&](std::size_t place) { return url_decoder(brut, true, place); };
    if (nom == "Id")
      p.id = texte(128);
    else if (nom == "Dir")
      p.dir = texte(1024);
    else if (nom == "Obj")
      p.obj = texte(32);
    else if (nom == "Key")
      p.cle = texte(64);
    else if (nom == "Val")
      p.val = texte(128);
    else if (nom == "Flux")
      p.flux = url_decoder(brut, false, 1024);
    else if (nom == "Template")
      p.modele = texte(1024);
    else if (nom == "Templatealt")
      p.modele_alt = texte(1024);
    else if (nom == "Templateerr")
      p.modele_err = texte(1024);
    else if (nom == "XSL")
      p.xsl = texte(1024);
    else if (nom == "XSD")
      p.xsd = texte(1024);
    else if (nom == "flux")
      prendre_flux(brut);
    else if (nom == "config")
      p.config = fichier_config(brut);
    else if (nom == "section")
      e.section = coupe(brut, kTailleNomCourt);
    else if (!nom.empty())
      ecrire_cle(nom.substr(0, 63), texte(513), p.config);
  });
  return p;
}

// The file of a verb: `Flux` of the interface directory, or of the working directory `Dir`;
// "Base" or "Fond" with "Thelvane.ini" name the application profile when `profil` allows it.
// Empty when the name may not be used (not a bare name).
std::string chemin_verbe(const Parametres& p, bool profil) {
  if (profil && (p.dir == "Base" || p.dir == "Fond") && p.flux == "Thelvane.ini") {
    return Chemin_ProfilPrincipal();
  }
  if (Chemin_NomSimple(p.flux.c_str()) == 0) return {};
  char chemin[kTailleChemin];
  if (p.dir.empty()) {
    Chemin_FichierInterface(p.flux.c_str(), chemin, sizeof chemin);
  } else {
    if (Chemin_NomSimple(p.dir.c_str()) == 0) return {};
    Chemin_Repertoire(p.dir.c_str(), p.flux.c_str(), chemin, sizeof chemin);
  }
  if (std::strstr(chemin, "???") != nullptr) return {};
  return chemin;
}

// ---------------------------------------------------------------------------------------------
// Verbs.

void repondre_page(int socket, Tampon* corps, const char* statut) {
  envoyer_texte(socket, Http_ReponseStatut(corps, statut), Journal::tout);
}

void repondre_erreur(int socket, const char* statut, const std::string& texte) {
  repondre_page(socket, corps_texte(texte), statut);
}

// Whole-file answer of READ?: Latin-1 to UTF-8, the XML declaration made UTF-8, and the style
// sheet line before the first element when `XSL` is given.
void repondre_fichier_entier(int socket, const std::string& contenu, const Parametres& p) {
  std::string texte(contenu.size() * 2 + 1, '\0');
  texte.resize(Latin1VersUtf8(texte.data(), contenu.data(), contenu.size()));
  constexpr std::string_view kDeclarationUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  const bool xml = commence_par(texte, "<?xml");
  if (xml) {
    const std::size_t fin = texte.find("?>");
    if (fin != std::string::npos) texte.replace(0, fin + 2, kDeclarationUtf8);
  }
  if (!p.xsl.empty()) {
    std::size_t element = 0;
    while ((element = texte.find('<', element)) != std::string::npos &&
           element + 1 < texte.size() && (texte[element + 1] == '?' || texte[element + 1] == '!')) {
      ++element;
    }
    if (element != std::string::npos) {
      std::string ligne = "<?xml-stylesheet type=\"text/xsl\" href=\"" + p.xsl + "\"?>\r";
      ligne = coupe(ligne, 128);
      texte.insert(element, ligne);
    }
  }
  Tampon* corps = corps_texte(texte);
  envoyer_exact(socket, xml ? Http_ReponseXml(corps) : Http_Reponse200Html(corps));
}

void verbe_lire(int socket, const Parametres& p) {
  const std::string chemin = chemin_verbe(p, true);
  if (!p.obj.empty() && !p.cle.empty()) {
    // The plain key only: a setting stored scrambled is never given to a peer.
    std::string valeur;
    if (!chemin.empty() && !thelvane::serveur::cle_brouillee(p.cle)) {
      valeur = lire_cle(p.obj.c_str(), p.cle.c_str(), "", chemin.c_str());
    }
    if (valeur.empty()) {
      repondre_erreur(socket, "404 Not Found", "Erreur : valeur absente");
    } else {
      repondre_page(socket, corps_texte(valeur), "200 OK");
    }
    return;
  }
  std::string contenu;
  if (chemin.empty() || !lire_fichier(chemin, contenu)) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux absent");
    return;
  }
  if (thelvane::serveur::fichier_profil(chemin)) contenu = thelvane::serveur::sans_cles_brouillees(contenu);
  repondre_fichier_entier(socket, contenu, p);
}

void verbe_lire_binaire(int socket, const Parametres& p) {
  const std::string chemin = chemin_verbe(p, true);
  std::string contenu;
  if (chemin.empty() || !lire_fichier(chemin, contenu)) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux non trouvé"_w1252.c_str());
    return;
  }
  if (thelvane::serveur::fichier_profil(chemin)) contenu = thelvane::serveur::sans_cles_brouillees(contenu);
  envoyer_exact(socket, Http_Reponse200Type(corps_texte(contenu), "application/octet-stream"));
}

void verbe_ecrire(int socket, const Parametres& p, std::string_view corps, bool binaire) {
  const std::string chemin = chemin_verbe(p, true);
  Trace_Analyse("Ecriture de : %s\n", chemin.c_str());
  if (!binaire && !p.obj.empty() && !p.cle.empty()) {
    if (chemin.empty() || WritePrivateProfileString(p.obj.c_str(), p.cle.c_str(), p.val.c_str(),
                                                    chemin.c_str()) == 0) {
      repondre_erreur(socket, "403 Forbidden", "Erreur : écriture flux impossible"_w1252.c_str());
      return;
    }
    repondre_page(socket, corps_texte(p.val), "200 OK");
    return;
  }
  // A failed write is reported, never answered as a success.
  if (chemin.empty() || !ecrire_fichier(chemin, corps)) {
    repondre_erreur(socket, "403 Forbidden", "Erreur : écriture flux impossible"_w1252.c_str());
    return;
  }
  repondre_page(socket, nullptr, "200 OK");
}

void verbe_supprimer(int socket, const Parametres& p) {
  const std::string chemin = chemin_verbe(p, false);
  if (chemin.empty() || std::remove(chemin.c_str()) != 0) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux absent");
    return;
  }
  repondre_page(socket, corps_texte(chemin + " X"), "200 OK");
}

void verbe_renommer(int socket, const Parametres& p) {
  const std::string ancien = chemin_verbe(p, false);
  Parametres q = p;
  q.flux = p.obj;
  const std::string nouveau = chemin_verbe(q, false);
  if (ancien.empty() || nouveau.empty() || std::rename(ancien.c_str(), nouveau.c_str()) != 0) {
    repondre_erreur(socket, "404 Not Found", "Erreur : flux absent");
    return;
  }
  repondre_page(socket, corps_texte(ancien + " -> " + nouveau), "200 OK");
}

int ajouter_entree(const char* nom) {
  *etat().liste += nom;
  *etat().liste += '\r';
  return 0;
}

void verbe_lister(int socket, const Parametres& p) {
  char dossier[kTailleChemin];
  std::string liste;
  bool ok = true;
  if (p.dir.empty()) {
    Chemin_RepertoireInterface(dossier, sizeof dossier);
  } else if (Chemin_NomSimple(p.dir.c_str()) != 0) {
    Chemin_RepertoireTravail(p.dir.c_str(), dossier, sizeof dossier);
  } else {
    ok = false;
  }
  if (ok) {
    etat().liste = &liste;
    ParcourirRepertoire(dossier, p.flux.c_str(), ajouter_entree);
    etat().liste = nullptr;
  }
  repondre_page(socket, corps_texte(liste), "200 OK");
}

// ---------------------------------------------------------------------------------------------
// Command by URL.

// The command parameter: the text after the letter with its first "=" part and its last "="
// part joined ("/R=12" gives "/R12").
std::string parametre_sans_egal(std::string_view texte) {
  const std::size_t premier = texte.find('=');
  if (premier == std::string_view::npos) return std::string(texte);
  const std::size_t dernier = texte.rfind('=');
  // Built in place: no temporary copy of the card-holder code is left behind.
  std::string sortie;
  sortie.reserve(texte.size());
  sortie.append(texte.substr(0, premier));
  sortie.append(texte.substr(dernier + 1));
  return sortie;
}

void commande_par_url(int64_t fenetre, int socket, std::string_view cible_maj,
                      std::string_view cible, bool masquee, const Parametres& p) {
  constexpr std::size_t kLongueurVerbe = 13;
  std::string_view reste = cible_maj.substr(kLongueurVerbe);
  std::string commande(reste.substr(0, reste.find('&')));
  std::string texte;
  // The command text may end with a card-holder code: none of its copies outlives the call.
  const Effacement efface_commande(commande), efface_texte(texte);
  // Acts are named in the case the request gave them.
  constexpr std::string_view kActes = "/ACTES_";
  if (const std::size_t actes = commande.find(kActes); actes != std::string::npos) {
    const std::size_t debut = kLongueurVerbe + actes + kActes.size();
    const std::size_t fin = kLongueurVerbe + commande.size();
    if (fin <= cible.size()) {
      commande.replace(actes + kActes.size(), std::string::npos, cible.substr(debut, fin - debut));
    }
  }
  AfficherApplication(fenetre, masquee ? 1 : 9);
  Mode_KOB = 1;
  ExecutionMasquee = masquee ? 1 : 0;
  texte = url_decoder(commande, true, 1024);
  if (!texte.empty()) {
    Mode_KOB = CodeInteraction(fenetre, static_cast<unsigned char>(texte[0]), Mode_KOB);
  }
  if ((Mode_KOB & 1) == 0) {
    Web_EnvoyerTexteSocket(socket, "EInteraction non reconnue");
    Web_FermerSocket(socket);
    ExecutionMasquee = 0;
    return;
  }
  if (DefinirModeCommande(fenetre, Mode_KOB) == 0) {
    const std::string numero =
        lire_cle("PS", "Numéro"_w1252.c_str(), "", Chemin_ProfilPrincipal()).substr(0, 8);
    repondre_erreur(socket, "500 Internal Server Error", "EInteraction en cours - " + numero);
    ExecutionMasquee = 0;
    return;
  }
  etat().client = socket;
  std::string parametre = parametre_sans_egal(std::string_view(texte).substr(1));
  DefinirParametreCommande(fenetre, parametre.c_str());
  effacer(parametre);
  effacer(commande);
  effacer(texte);
  Web_DefinirModeles(p.modele.c_str(), p.modele_alt.c_str(), p.modele_err.c_str());
  ExecuterInteraction(fenetre, static_cast<int32_t>(Mode_KOB));
  ExecutionMasquee = 0;
}

// ---------------------------------------------------------------------------------------------
// Body of POST and PUT.

// Form fields of a body line: code_porteur, flux, section, then keys.
void lire_champs(std::string_view ligne, std::string& code_porteur) {
  EtatServeurWeb& e = etat();
  pour_chaque_item(ligne, [&](std::string_view nom, std::string_view valeur) {
    if (nom == "code_porteur")
      code_porteur = coupe(valeur, kTailleNomCourt);
    else if (nom == "flux")
      prendre_flux(valeur);
    else if (nom == "section")
      e.section = coupe(valeur, kTailleNomCourt);
    else if (!nom.empty())
      ecrire_cle(nom.substr(0, 63), url_decoder(valeur, false, 129), {});
  });
}

int trace_balise_xml(int debut, const char* nom, uint16_t longueur, const char*, uint16_t) {
  Trace_Analyse("%s%.*s\n", debut != 0 ? "<" : "</", static_cast<int>(longueur), nom);
  return 0;
}
int trace_texte_xml(const char* texte, uint32_t longueur) {
  Trace_Analyse("%.*s\n", static_cast<int>(longueur), texte);
  return 0;
}

// The body start after the first empty line of the request (the request length when none).
std::size_t debut_corps(std::string_view requete) {
  std::size_t i = 0;
  while (i < requete.size()) {
    const std::size_t fin = requete.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) return requete.size();
    std::string_view ligne = requete.substr(i, fin - i);
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t'))
      ligne.remove_prefix(1);
    std::size_t suite = fin + 1;
    if (requete[fin] == '\r' && suite < requete.size() && requete[suite] == '\n') ++suite;
    if (ligne.empty() && i > 0) return suite;
    i = suite;
  }
  return requete.size();
}

// ---------------------------------------------------------------------------------------------
// Loop callbacks, deadline and size cap.

int32_t serveur_actif() { return etat().actif; }
int socket_ecoute() { return etat().ecoute; }
int client_courant() { return etat().client_boucle; }

void definir_client(int socket) {
  EtatServeurWeb& e = etat();
  e.client_boucle = socket;
  e.client = socket;
  thelvane::serveur::nouveau_client(e.limites, "Web", socket);
}

// The completeness test with the deadline and the size cap of one request.
bool requete_complete(int client, char* tampon, int32_t* longueur) {
  return thelvane::serveur::requete_complete(etat().limites, "Web", client, longueur,
                                             [&] { return Web_RequeteComplete(client, tampon, *longueur) != 0; });
}

void traiter(int client, char* tampon, uint64_t capacite, int32_t longueur) {
  Web_TraiterRequete(0, client, tampon, capacite, longueur);
}

void journaliser_tete(const char* tete) { journaliser(tete, std::strlen(tete)); }

const ServeurBoucle kServeur{"Web",          serveur_actif,    socket_ecoute, client_courant,
                             definir_client, requete_complete, traiter,       journaliser_tete};

// ---------------------------------------------------------------------------------------------
// Answer of a command result (the result writer's pending web answer).

int32_t client_web_en_attente() { return Web_ServeurActif() != 0 && Web_ClientConnecte() != 0; }

void repondre_web(int64_t fenetre, const char* resultat, const char*) {
  Tampon* reponse = nullptr;
  if (etat().genre_requete == kRequeteSoap) {
    reponse = Http_ReponseXml(Soap_ReponseCommande(resultat));
  } else {
    Tampon* page = Web_CheminTemplate(resultat);
    if (page != nullptr && commence_par(std::string_view(page->texte, page->longueur), "<?xml")) {
      reponse = Http_ReponseXml(page);
    } else if (resultat[0] == 'E') {
      reponse = Http_ReponseStatut(page, "500 Internal Server Error");
    } else {
      reponse = Http_Reponse200Html(page);
    }
  }
  if (reponse == nullptr) return;
  if (parametre_oui("Web_response")) journaliser(reponse->texte, reponse->longueur);
  Web_EnvoyerTexte(reponse->texte);
  LibererTampon(reponse);
  Web_FermerClient();
  MasquerApplication(fenetre);
}

void prendre_client_soap(int32_t socket) { etat().client = socket; }
void definir_masquee(int32_t masquee) { ExecutionMasquee = masquee; }

// The pending web answer of the result writer (the other services kept) and what the SOAP
// front borrows from the server.
void installer_services() {
  ServicesCommande services = Commande_Services();
  services.client_web_en_attente = client_web_en_attente;
  services.repondre_web = repondre_web;
  Commande_DefinirServices(services);
  SoapServices soap;
  soap.prendre_client = prendre_client_soap;
  soap.definir_execution_masquee = definir_masquee;
  Soap_DefinirServices(soap);
}

}  // namespace

// ---------------------------------------------------------------------------------------------

void Web_Demarrer() {
  EtatServeurWeb& e = etat();
  e.client = -1;
  e.client_boucle = -1;
  e.actif = 1;
}

int32_t Web_ServeurActif() { return etat().actif; }
int32_t Web_ClientConnecte() { return etat().client != -1 ? 1 : 0; }

void Web_EnvoyerTexte(const char* texte) {
  const EtatServeurWeb& e = etat();
  if (e.actif == 0 || e.client == -1) return;
  if (envoyer_octets(e.client, texte, std::strlen(texte))) Trace_Analyse("\nResponse sent");
}

void Web_EnvoyerTexteSocket(int socket, const char* texte) {
  if (etat().actif == 0 || socket < 0) return;
  if (envoyer_octets(socket, texte, std::strlen(texte))) Trace_Analyse("\nResponse sent");
}

// Closing by shutdown: the loop, which owns the descriptor, sees the end of the stream and
// closes it itself, so that a descriptor is never closed twice.
void Web_FermerClient() {
  EtatServeurWeb& e = etat();
  if (garder_connexion() || e.client == -1) return;
  shutdown(e.client, SHUT_RDWR);
  e.client = -1;
  Trace_Analyse("\nClient socket closed");
}

void Web_FermerSocket(int socket) {
  if (garder_connexion() || socket < 0) return;
  shutdown(socket, SHUT_RDWR);
  // A closed connection takes no further answer.
  if (socket == etat().client) etat().client = -1;
}

int32_t Web_EnvoyerReponse(int socket, Tampon* reponse) {
  const bool ok = reponse != nullptr && envoyer_octets(socket, reponse->texte, reponse->longueur);
  if (reponse != nullptr) LibererTampon(reponse);
  Web_FermerSocket(socket);
  return ok ? 0 : -1;
}

int32_t Web_RequeteComplete(int socket, const char* tampon, int32_t longueur) {
  const std::string_view requete(tampon, longueur > 0 ? static_cast<std::size_t>(longueur) : 0);
  // A method still arriving: wait for its first bytes.
  for (std::string_view methode : {"GET ", "POST ", "PUT"}) {
    if (requete.size() < methode.size() && methode.substr(0, requete.size()) == requete) return 0;
  }
  if (commence_par(requete, "GET ")) {
    return requete.size() >= 4 && requete.substr(requete.size() - 4) == "\r\n\r\n" ? 1 : 0;
  }
  if (!commence_par(requete, "POST ") && !commence_par(requete, "PUT")) return 1;
  uint64_t declaree = 0;
  std::string attente;
  std::size_t debut = std::string_view::npos;
  std::size_t i = 0;
  while (i < requete.size()) {
    const std::size_t fin = requete.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) break;  // a line still arriving
    std::string_view ligne = requete.substr(i, fin - i);
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t'))
      ligne.remove_prefix(1);
    std::size_t suite = fin + 1;
    if (requete[fin] == '\r') {
      if (suite == requete.size()) break;  // its LF may still come
      if (requete[suite] == '\n') ++suite;
    }
    if (ligne.empty()) {
      debut = suite;
      break;
    }
    const std::size_t deux_points = ligne.find(':');
    std::string_view valeur =
        deux_points == std::string_view::npos ? std::string_view{} : ligne.substr(deux_points + 1);
    while (!valeur.empty() && valeur.front() == ' ') valeur.remove_prefix(1);
    if (commence_par(ligne, "Content-Length"))
      declaree = std::strtoull(std::string(valeur).c_str(), nullptr, 10);
    else if (commence_par(ligne, "Expect"))
      attente = coupe(valeur, 32);
    i = suite;
  }
  // Nothing is whole before the headers have ended.
  if (debut == std::string_view::npos) return 0;
  const uint64_t lu = requete.size() - debut;
  if (lu == 0 && !attente.empty()) {
    Web_EnvoyerTexteSocket(socket, commence_par(attente, "100")
                                       ? "HTTP/1.1 100 Continue\r\n\r\n"
                                       : "HTTP/1.1 400 Bad Request\r\n\r\n");
    return 0;
  }
  Trace_Analyse("%s%llu", "\n->Content_Length déclaré="_w1252.c_str(),
                static_cast<unsigned long long>(declaree));
  Trace_Analyse("\n->Content_Length lu=%llu", static_cast<unsigned long long>(lu));
  if (lu >= declaree) return 1;
  Trace_Analyse("\n->Waiting for data completion...\n");
  return 0;
}

int32_t Web_TraiterRequete(int64_t fenetre, int socket, char* tampon, uint64_t, int32_t longueur) {
  EtatServeurWeb& e = etat();
  e.genre_requete = kRequeteOrdinaire;
  const std::string_view requete(tampon, longueur > 0 ? static_cast<std::size_t>(longueur) : 0);
  if (commence_par(requete, "OPTIONS ")) {
    envoyer_texte(socket, Http_ReponseOptions(nullptr), Journal::rien);
    return 0;
  }
  std::string_view methode;
  for (std::string_view m : {"GET /", "POST /", "PUT /"}) {
    if (commence_par(requete, m)) methode = m;
  }
  if (methode.empty()) return 0;  // other methods get no answer
  std::string_view reste = requete.substr(methode.size());
  const std::size_t blanc = reste.find_first_of(" \r\n");
  std::string cible(reste.substr(0, std::min(blanc, kTailleCible)));
  if (cible.empty()) cible = "Index.htm";
  const std::string cible_casse = cible.substr(0, kTailleCibleCasse);
  const std::string cible_maj = majuscules(cible);
  const Parametres p = decoder_requete(cible);

  // Body of POST and PUT.
  std::string_view corps;
  const bool post = commence_par(methode, "POST");
  std::string cible_commande = cible_maj;  // with the card-holder code of a form, if any
  const Effacement efface_cible_commande(cible_commande);
  if (methode != "GET /") {
    corps = requete.substr(debut_corps(requete));
    if (!commence_par(corps, "<?")) {
      std::string code_porteur;
      std::string_view lignes = corps;
      while (!lignes.empty()) {
        const std::size_t fin = lignes.find_first_of("\r\n");
        lire_champs(lignes.substr(0, fin), code_porteur);
        lignes = fin == std::string_view::npos ? std::string_view{} : lignes.substr(fin + 1);
      }
      // The card-holder code goes with the command, never to a trace.
      if (post && !code_porteur.empty()) {
        cible_commande.reserve(cible_commande.size() + 1 + code_porteur.size());
        cible_commande += '=';
        cible_commande += code_porteur;
      }
      effacer(code_porteur);
    }
    if (post && commence_par(corps, "<?")) {
      Trace_Analyse("%s", "\nDécodage XML :\n"_w1252.c_str());
      if (ParcourirTexteXML(corps.data(), corps.size(), 0, trace_balise_xml, trace_texte_xml) !=
          0) {
        Trace_Analyse("%s", "Erreur de décodage de flux XML\n"_w1252.c_str());
      }
    } else if (!post && commence_par(corps, "{")) {
      Trace_Analyse("%s", "\nDécodage JSON :\n"_w1252.c_str());
      if (Web_JsonVersPar(corps.data(), corps.size()) == 0) {
        Trace_Analyse("%s", "Erreur de décodage de flux JSON\n"_w1252.c_str());
      }
    }
  }

  // A file of the Pages directory.
  const std::string relatif = url_decoder(cible_maj.substr(0, cible_maj.find('?')), true, 4096);
  if (chemin_page_sur(relatif)) {
    const std::string chemin = resoudre_sans_casse(dossier_pages(), relatif);
    std::string contenu;
    if (!chemin.empty() && lire_fichier(chemin, contenu)) {
      Tampon* corps_page = corps_texte(contenu);
      Tampon* reponse = extension_xml(relatif)
                            ? Http_ReponseXml(corps_page)
                            : Http_Reponse200Type(corps_page, type_mime(relatif));
      if (reponse != nullptr) {
        if (parametre_oui("Web_response")) journaliser(reponse->texte, longueur_tete(reponse));
        const bool ok = envoyer_octets(socket, reponse->texte, reponse->longueur);
        LibererTampon(reponse);
        Web_FermerSocket(socket);
        Trace_Analyse(ok ? "Response file sent!\n" : "Error : error sending response to client.");
        if (ok && !garder_connexion()) {
          Trace_Analyse("Client socket closed successfully, ready for next client!\n");
        }
      }
      return 0;
    }
  }

  const std::string_view v = cible_maj;
  if (commence_par(v, "PROXY?HTTPS://")) {
    // The relay fetches the page through the card-authenticated HTTPS client, which this
    // version does not have: the caller is told so rather than given an empty page that could
    // pass for the remote answer.
    Trace_Analyse("Proxy sur %s\n", cible_casse.c_str());
    repondre_erreur(socket, "502 Bad Gateway", "Relais HTTPS non disponible");
    Web_FermerSocket(socket);
  } else if (commence_par(v, "THELVANEHIDE?") || commence_par(v, "THELVANESHOW?")) {
    commande_par_url(fenetre, socket, cible_commande, cible, commence_par(v, "THELVANEHIDE?"), p);
  } else if (commence_par(v, "READ?")) {
    verbe_lire(socket, p);
  } else if (commence_par(v, "READBINARY?")) {
    verbe_lire_binaire(socket, p);
  } else if (commence_par(v, "READER_READ?") || commence_par(v, "READER_WRITE?") ||
             commence_par(v, "EXEC?") || commence_par(v, "KILL?")) {
    // No answer.
  } else if (commence_par(v, "WRITE?")) {
    verbe_ecrire(socket, p, corps, false);
  } else if (commence_par(v, "WRITEBINARY?")) {
    verbe_ecrire(socket, p, corps, true);
  } else if (commence_par(v, "DELETE?")) {
    verbe_supprimer(socket, p);
  } else if (commence_par(v, "RENAME?")) {
    verbe_renommer(socket, p);
  } else if (commence_par(v, "LIST?")) {
    verbe_lister(socket, p);
  } else if (commence_par(v, "THELVANE.EXE/SOAP/")) {
    e.genre_requete = kRequeteSoap;
    Tampon* reponse = Soap_TraiterRequete(fenetre, socket, corps.data(), corps.size());
    if (reponse != nullptr) envoyer_texte(socket, Http_ReponseXml(reponse), Journal::rien);
  } else if (commence_par(v, "THELVANE.EXE/WSDL/")) {
    Trace_Analyse("\nPublication WSDL :\n");
    envoyer_texte(socket, Http_ReponseXml(Soap_Wsdl()), Journal::rien);
  } else if (commence_par(v, "THELVANE.EXE/")) {
    Trace_Analyse("\nAccueil WS :\n");
    envoyer_texte(socket, Http_Reponse200Html(Soap_PageAccueil("Thelvane")), Journal::rien);
  } else {
    envoyer_texte(socket, Http_Reponse200Html(Web_PageReponseServeur("serveur Web Brastoln")),
                  Journal::tete);
  }
  return 0;
}

int Web_OuvrirServeur(const char* profil) {
  EtatServeurWeb& e = etat();
  int ecoute = -1;
  if (Ini_LireOuiNon(section_parametres(), "Serveur_Web", 0, profil) != 0) {
    const int port = static_cast<int>(
        GetPrivateProfileInt(section_parametres(), "Web_serveur_port", kWebPortParDefaut, profil));
    const std::string adresse = thelvane::serveur::lire_adresse_et_pairs(
        e.limites, section_parametres(), "Web_serveur_adresse", "Web_serveur_clients", profil);
    e.limites.delai_ms = thelvane::serveur::lire_delai_ms(
        section_parametres(), "Web_serveur_delai", kWebDelaiParDefaut, profil);
    const uint64_t ko =
        GetPrivateProfileInt(section_parametres(), "Web_serveur_taille_max",
                             static_cast<int32_t>(kWebTailleMaxParDefaut >> 10), profil);
    e.limites.taille_max = ko == 0 ? kWebTailleMaxParDefaut : ko << 10;
    ecoute = TcpServeur_OuvrirAdresse(adresse.c_str(), port);
    if (ecoute < 0) ecoute = -1;
  }
  e.ecoute = ecoute;
  Web_Demarrer();
  installer_services();
  return ecoute;
}

void Web_ServirPourTests(int ecoute, int delai_ms, uint64_t taille_max) {
  EtatServeurWeb& e = etat();
  e.ecoute = ecoute;
  e.limites.delai_ms = delai_ms;
  e.limites.taille_max = taille_max;
  e.limites.filtrer_pairs = false;
  Web_Demarrer();
  installer_services();
}

const ServeurBoucle* Web_ServeurBoucle() { return &kServeur; }

void Web_Arreter() {
  EtatServeurWeb& e = etat();
  TcpServeur_Fermer(e.ecoute);
  e.ecoute = -1;
  e.actif = 0;
  e.client = -1;
  e.client_boucle = -1;
}
