// A request received by the web server: when it is whole, its parameters and form fields, its
// body, and the route to a page, a verb, a command, the SOAP front or the fallback page.
#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "chemins.h"
#include "cp1252.h"
#include "dossier_application.h"
#include "modeles_web.h"
#include "profils.h"
#include "reponses_web.h"
#include "serveur_http.h"
#include "serveur_http_interne.h"
#include "soap.h"
#include "traces.h"
#include "xml.h"

using namespace thelvane::cp1252;
using namespace thelvane::web;

namespace {

constexpr std::size_t kTailleCible = 4095;      // request target, without its terminator
constexpr std::size_t kTailleCibleCasse = 511;  // copy of the target in its own case

std::string majuscules(std::string_view texte) {
  std::string m(texte);
  for (char& c : m) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return m;
}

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

// The verb parameters of a query: name, where the decoded value goes, the room it has (with its
// terminator), and whether "+" stands for a blank.
struct ChampRequete {
  std::string_view nom;
  std::string Parametres::*membre;
  std::size_t place;
  bool plus_en_blanc;
};

constexpr ChampRequete kChampsRequete[] = {
    {"Id", &Parametres::id, 128, true},
    {"Dir", &Parametres::dir, 1024, true},
    {"Obj", &Parametres::obj, 32, true},
    {"Key", &Parametres::cle, 64, true},
    {"Val", &Parametres::val, 128, true},
    {"Flux", &Parametres::flux, 1024, false},
    {"Template", &Parametres::modele, 1024, true},
    {"Templatealt", &Parametres::modele_alt, 1024, true},
    {"Templateerr", &Parametres::modele_err, 1024, true},
    {"XSL", &Parametres::xsl, 1024, true},
    {"XSD", &Parametres::xsd, 1024, true},
};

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
    for (const ChampRequete& c : kChampsRequete) {
      if (nom == c.nom) {
        p.*c.membre = url_decoder(brut, c.plus_en_blanc, c.place);
        return;
      }
    }
    if (nom == "flux")
      prendre_flux(brut);
    else if (nom == "config")
      p.config = fichier_config(brut);
    else if (nom == "section")
      e.section = coupe(brut, kTailleNomCourt);
    else if (!nom.empty())
      ecrire_cle(nom.substr(0, 63), url_decoder(brut, true, 513), p.config);
  });
  return p;
}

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

// A header line that starts with `nom`, compared without regard to case.
bool nom_entete(std::string_view ligne, std::string_view nom) {
  return ligne.size() >= nom.size() && strncasecmp(ligne.data(), nom.data(), nom.size()) == 0;
}

// A header before the body start names a transfer coding. Bodies are delimited by their
// declared length only: a chunked body would be taken with its chunk sizes, or cut short.
bool codage_de_transfert(std::string_view entetes) {
  while (!entetes.empty()) {
    const std::size_t fin = entetes.find_first_of("\r\n");
    std::string_view ligne = entetes.substr(0, fin);
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t'))
      ligne.remove_prefix(1);
    if (nom_entete(ligne, "Transfer-Encoding")) return true;
    entetes = fin == std::string_view::npos ? std::string_view{} : entetes.substr(fin + 1);
  }
  return false;
}

// "GET", "POST" or "PUT" followed by a blank, a line end or nothing, then no "/": a request
// line without its target.
bool methode_sans_cible(std::string_view requete) {
  for (std::string_view m : {"GET", "POST", "PUT"}) {
    if (!commence_par(requete, m)) continue;
    const std::string_view reste = requete.substr(m.size());
    return reste.empty() || ((reste[0] == ' ' || reste[0] == '\r' || reste[0] == '\n') &&
                             !commence_par(reste, " /"));
  }
  return false;
}

}  // namespace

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
    // Header names are read whatever their case: a client that sends "content-length" must
    // not have its request taken as whole before its body has come.
    if (nom_entete(ligne, "Content-Length"))
      declaree = std::strtoull(std::string(valeur).c_str(), nullptr, 10);
    else if (nom_entete(ligne, "Expect"))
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
  if (methode.empty()) {
    // GET, POST or PUT whose request line has no "/" target is a malformed request, answered
    // as such; other methods get no answer.
    if (methode_sans_cible(requete)) repondre_page(socket, nullptr, "400 Bad Request");
    return 0;
  }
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
    const std::size_t debut = debut_corps(requete);
    // A body in chunks is refused before any of it is read or written.
    if (codage_de_transfert(requete.substr(0, debut))) {
      repondre_page(socket, nullptr, "501 Not Implemented");
      return 0;
    }
    corps = requete.substr(debut);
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
      if (ParcourirTexteXML(corps.data(), corps.size(), 0, trace_balise_xml, trace_texte_xml) ==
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
  if (servir_page(socket, relatif)) return 0;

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

