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
#include "relais_client.h"
#include "reponses_web.h"
#include "serveur_http.h"
#include "ecriture_profil_pair.h"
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

// The URL-decoded text as url_decoder gives it, but an encoded NUL ("%00") is kept in the text
// instead of ending it: a value "v%00w" reaches the profile rule whole, which refuses it, rather
// than being written cut to "v".
std::string decoder_url(std::string_view brut, bool plus_en_blanc, std::size_t place) {
  std::string sortie;
  for (;;) {
    const std::size_t nul = brut.find("%00");
    sortie += url_decoder(brut.substr(0, nul), plus_en_blanc, place);
    if (nul == std::string_view::npos) break;
    sortie.push_back('\0');
    brut.remove_prefix(nul + 3);
  }
  if (place > 0 && sortie.size() > place - 1) sortie.resize(place - 1);
  return sortie;
}

// `flux` of a query or form: the interface file is removed at once (with its ".xml" twin when
// `FluxXML` is "O") and receives the keys that follow.
void prendre_flux(std::string_view valeur) {
  EtatServeurWeb& e = etat();
  e.flux = coupe(valeur, kTailleNomCourt);
  if (Chemin_NomLitteral(e.flux.c_str()) == 0) {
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
  // The same rule as the write verbs: one key and one value, never the servers' own settings.
  if (!thelvane::serveur::ecriture_profil_admise(section, cle, valeur, fichier)) {
    Trace_Analyse("Clé refusée : %s/%s\n"_w1252.c_str(), section.c_str(), cle.c_str());
    return;
  }
  // Read and replaced below the folder held open: a link planted at the remembered file since it
  // was chosen is never written through.
  if (Ini_EcrireClePair(section, cle,
                        valeur.empty() ? std::nullopt : std::optional<std::string_view>(valeur),
                        fichier) == 0)
    Trace_Analyse("Clé non écrite : %s/%s\n"_w1252.c_str(), section.c_str(), cle.c_str());
}

// The profile file named by `config`: "Thelvane.ini" the application profile, any other bare
// name a file of the application folder.
std::string fichier_config(std::string_view valeur) {
  const std::string nom = coupe(valeur, kTailleNomCourt);
  if (nom == "Thelvane.ini") return Chemin_ProfilPrincipal();
  if (Chemin_NomLitteral(nom.c_str()) == 0) return {};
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
        // A key write's section, key and value keep an encoded NUL so that the write is
        // refused; names of files and templates are cut there as before.
        const bool cle_ecrite = c.membre == &Parametres::obj || c.membre == &Parametres::cle ||
                                c.membre == &Parametres::val;
        p.*c.membre = cle_ecrite ? decoder_url(brut, c.plus_en_blanc, c.place)
                                 : url_decoder(brut, c.plus_en_blanc, c.place);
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
      ecrire_cle(nom.substr(0, 63), decoder_url(brut, true, 513), p.config);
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
      ecrire_cle(nom.substr(0, 63), decoder_url(valeur, false, 129), {});
  });
}

// The lines of an XML body's trace, gathered during its scan and written in one trace call once
// it has been read whole; a body that cannot be read leaves one line instead. Bounded: a body of
// megabytes costs what reading it costs, not a line on disk per element.
constexpr std::size_t kTraceXmlMax = 64 * 1024;
thread_local std::string g_trace_xml;

void tracer_xml(std::string_view debut, const char* texte, std::size_t longueur) {
  if (g_trace_xml.size() >= kTraceXmlMax) return;
  g_trace_xml.append(debut);
  g_trace_xml.append(texte, std::min(longueur, kTraceXmlMax - g_trace_xml.size()));
  g_trace_xml.push_back('\n');
}
int trace_balise_xml(int debut, const char* nom, uint16_t longueur, const char*, uint16_t) {
  tracer_xml(debut != 0 ? "<" : "</", nom, longueur);
  return 0;
}
int trace_texte_xml(const char* texte, uint32_t longueur) {
  tracer_xml({}, texte, longueur);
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

// "GET", "HEAD", "POST" or "PUT" followed by a blank, a line end or nothing, then no "/": a
// request line without its target.
bool methode_sans_cible(std::string_view requete) {
  for (std::string_view m : {"GET", "HEAD", "POST", "PUT"}) {
    if (!commence_par(requete, m)) continue;
    const std::string_view reste = requete.substr(m.size());
    return reste.empty() || ((reste[0] == ' ' || reste[0] == '\r' || reste[0] == '\n') &&
                             !commence_par(reste, " /"));
  }
  return false;
}

// A method token (RFC 9110's token characters) followed by a blank starts the request line:
// a method this server does not serve, answered as such; anything else is no request line.
bool ligne_de_methode(std::string_view requete) {
  const auto caractere_de_jeton = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           (c != '\0' && std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos);
  };
  std::size_t i = 0;
  while (i < requete.size() && caractere_de_jeton(requete[i])) ++i;
  return i > 0 && i < requete.size() && requete[i] == ' ';
}

// The values of a header line ("Name: a, b"), each trimmed, compared ignoring case.
bool valeur_entete_contient(std::string_view valeur, std::string_view mot) {
  while (!valeur.empty()) {
    const std::size_t virgule = valeur.find(',');
    std::string_view v = valeur.substr(0, virgule);
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    if (v.size() == mot.size() && strncasecmp(v.data(), mot.data(), mot.size()) == 0) return true;
    valeur = virgule == std::string_view::npos ? std::string_view{} : valeur.substr(virgule + 1);
  }
  return false;
}

// What the request line's version and the "Connection" header say of the connection: HTTP/1.1
// keeps it unless "close"; HTTP/1.0 closes it unless "keep-alive"; a request line without a
// version (HTTP/0.9) is the only request of its connection.
DemandeConnexion lire_demande(std::string_view requete) {
  DemandeConnexion d;
  const std::string_view entetes = requete.substr(0, debut_corps(requete));
  const std::string_view ligne = entetes.substr(0, entetes.find_first_of("\r\n"));
  const std::size_t blanc = ligne.rfind(' ');
  const std::string_view version =
      blanc == std::string_view::npos ? std::string_view{} : ligne.substr(blanc + 1);
  d.http10 = version == "HTTP/1.0";
  const bool http11 = version.size() == 8 && commence_par(version, "HTTP/1.") &&
                      version[7] >= '1' && version[7] <= '9';
  bool fermer = false, garder = false;
  std::string_view reste = entetes.substr(ligne.size());
  constexpr std::string_view kConnexion = "Connection";
  while (!reste.empty()) {
    const std::size_t fin = reste.find_first_of("\r\n");
    const std::string_view l = reste.substr(0, fin);
    reste = fin == std::string_view::npos ? std::string_view{} : reste.substr(fin + 1);
    if (l.size() > kConnexion.size() && l[kConnexion.size()] == ':' && nom_entete(l, kConnexion)) {
      const std::string_view valeur = l.substr(kConnexion.size() + 1);
      fermer = fermer || valeur_entete_contient(valeur, "close");
      garder = garder || valeur_entete_contient(valeur, "keep-alive");
    }
  }
  d.persistante = !fermer && (http11 || (d.http10 && garder));
  return d;
}

}  // namespace

namespace thelvane::web {

int64_t longueur_requete(int socket, std::string_view recu, LectureEntetes& l) {
  // A method still arriving: wait for its first bytes.
  for (std::string_view methode : {"GET ", "HEAD ", "OPTIONS ", "POST ", "PUT"}) {
    if (recu.size() < methode.size() && methode.substr(0, recu.size()) == recu) return 0;
  }
  const bool avec_corps = commence_par(recu, "POST ") || commence_par(recu, "PUT");
  // Other methods are complete at once: they are answered as not served, and the connection
  // closes after them.
  if (!avec_corps && !commence_par(recu, "GET ") && !commence_par(recu, "HEAD ") &&
      !commence_par(recu, "OPTIONS ")) {
    return static_cast<int64_t>(recu.size());
  }
  if (l.position > recu.size()) l = LectureEntetes{};
  std::size_t i = l.position;
  while (l.debut_corps == std::string_view::npos && i < recu.size()) {
    const std::size_t fin = recu.find_first_of("\r\n", i);
    if (fin == std::string_view::npos) break;  // a line still arriving
    std::string_view ligne = recu.substr(i, fin - i);
    while (!ligne.empty() && (ligne.front() == ' ' || ligne.front() == '\t'))
      ligne.remove_prefix(1);
    std::size_t suite = fin + 1;
    if (recu[fin] == '\r') {
      if (suite == recu.size()) break;  // its LF may still come
      if (recu[suite] == '\n') ++suite;
    }
    i = suite;
    if (ligne.empty()) {
      l.debut_corps = suite;
      break;
    }
    const std::size_t deux_points = ligne.find(':');
    std::string_view valeur =
        deux_points == std::string_view::npos ? std::string_view{} : ligne.substr(deux_points + 1);
    while (!valeur.empty() && valeur.front() == ' ') valeur.remove_prefix(1);
    // Header names are read whatever their case: a client that sends "content-length" must
    // not have its request taken as whole before its body has come.
    if (nom_entete(ligne, "Content-Length"))
      l.declaree = std::strtoull(std::string(valeur).c_str(), nullptr, 10);
    else if (nom_entete(ligne, "Expect"))
      l.attente = coupe(valeur, 32);
  }
  l.position = i;
  // Nothing is whole before the headers have ended.
  if (l.debut_corps == std::string_view::npos) return 0;
  const uint64_t lu = recu.size() - l.debut_corps;
  // A request's end is its declared length, whatever its method: the bytes after it are the
  // next request of the connection.
  const auto fin_requete = static_cast<int64_t>(l.debut_corps + l.declaree);
  if (!avec_corps) return lu >= l.declaree ? fin_requete : 0;
  if (lu == 0 && !l.attente.empty()) {
    Web_EnvoyerTexteSocket(socket, commence_par(l.attente, "100")
                                       ? "HTTP/1.1 100 Continue\r\n\r\n"
                                       : "HTTP/1.1 400 Bad Request\r\n\r\n");
    return 0;
  }
  Trace_Analyse("%s%llu", "\n->Content_Length déclaré="_w1252.c_str(),
                static_cast<unsigned long long>(l.declaree));
  Trace_Analyse("\n->Content_Length lu=%llu", static_cast<unsigned long long>(lu));
  if (lu >= l.declaree) return fin_requete;
  Trace_Analyse("\n->Waiting for data completion...\n");
  return 0;
}

}  // namespace thelvane::web

int32_t Web_RequeteComplete(int socket, const char* tampon, int32_t longueur) {
  LectureEntetes lecture;
  const std::string_view recu(tampon, longueur > 0 ? static_cast<std::size_t>(longueur) : 0);
  return longueur_requete(socket, recu, lecture) > 0 ? 1 : 0;
}

int32_t Web_TraiterRequete(int64_t fenetre, int socket, char* tampon, uint64_t, int32_t longueur) {
  EtatServeurWeb& e = etat();
  e.genre_requete = kRequeteOrdinaire;
  const std::string_view requete(tampon, longueur > 0 ? static_cast<std::size_t>(longueur) : 0);
  const bool options = commence_par(requete, "OPTIONS ");
  std::string_view methode;
  for (std::string_view m : {"GET /", "HEAD /", "POST /", "PUT /"}) {
    if (commence_par(requete, m)) methode = m;
  }
  // HEAD is served as GET, its answer sent without its body.
  const bool tete = methode == "HEAD /";
  DemandeConnexion demande = lire_demande(requete);
  demande.tete_seule = tete;
  if (methode.empty() && !options) demande.persistante = false;
  choisir_suite(demande);
  // A request meant for another host, or sent from another site's page, is refused before any
  // of it (a query key, a form field, a body) acts; its connection closes.
  if (const char* raison = requete_etrangere(requete, e.adresse)) {
    Trace_Analyse("Requete refusee : %s\n", raison);
    fermer_apres_reponse();
    repondre_erreur(socket, "403 Forbidden", "Erreur : requete refusee");
    return 0;
  }
  if (options) {
    envoyer_texte(socket, Http_ReponseOptions(nullptr), Journal::rien);
    return 0;
  }
  if (methode.empty()) {
    // GET, HEAD, POST or PUT whose request line has no "/" target, or bytes that make no
    // request line, are a malformed request; any other method is one this server does not
    // serve. Either answer closes the connection.
    repondre_page(socket, nullptr,
                  !methode_sans_cible(requete) && ligne_de_methode(requete)
                      ? "501 Not Implemented"
                      : "400 Bad Request");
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
  if (methode != "GET /" && !tete) {
    const std::size_t debut = debut_corps(requete);
    // A body in chunks is refused before any of it is read or written; where it ends is not
    // known, so nothing after it can be read as a request.
    if (codage_de_transfert(requete.substr(0, debut))) {
      fermer_apres_reponse();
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
      g_trace_xml.assign("\nDécodage XML :\n"_w1252);
      if (ParcourirTexteXML(corps.data(), corps.size(), 0, trace_balise_xml, trace_texte_xml) ==
          0) {
        // The header and one line: where the body stopped being readable.
        Trace_Analyse("%s%lld\n",
                      "\nDécodage XML :\nErreur de décodage de flux XML à l'octet "_w1252.c_str(),
                      static_cast<long long>(ParcoursXML_PositionEchec()));
      } else {
        if (g_trace_xml.size() >= kTraceXmlMax) g_trace_xml.append("...\n");
        Trace_Analyse("%s", g_trace_xml.c_str());
      }
      g_trace_xml.clear();
      g_trace_xml.shrink_to_fit();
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
  // The accept's trace lines held for a page's answer go out before a command reads a file.
  Trace_AnalyseVider();

  const std::string_view v = cible_maj;
  if (commence_par(v, "PROXY?HTTPS://")) {
    // The relay fetches the page through the card-authenticated HTTPS client of the
    // teleservices, for an allowed host only. The page is sent back as it came; the trace
    // keeps its size, not its content (it may hold the practitioner's or a patient's data).
    // No page (a host not allowed, a failed fetch) is not passed off as the remote answer.
    Trace_Analyse("Proxy sur %s\n", cible_casse.c_str());
    const std::string page = Relais_RequeteHttps(fenetre, cible.c_str());
    Trace_Analyse("Retour:\n%zu octets\n", page.size());
    if (page.empty()) {
      repondre_erreur(socket, "502 Bad Gateway", "Relais HTTPS non disponible");
      Web_FermerSocket(socket);
    } else {
      envoyer_texte(socket, Http_Reponse200Html(NouveauTamponChaine(page.c_str())), Journal::rien);
    }
  } else if (commence_par(v, "THELVANEHIDE?") || commence_par(v, "THELVANESHOW?")) {
    commande_par_url(fenetre, socket, cible_commande, cible, commence_par(v, "THELVANEHIDE?"), p);
  } else if (commence_par(v, "READ?")) {
    verbe_lire(socket, p);
  } else if (commence_par(v, "READBINARY?")) {
    verbe_lire_binaire(socket, p);
  } else if (commence_par(v, "READER_READ?") || commence_par(v, "READER_WRITE?") ||
             commence_par(v, "EXEC?") || commence_par(v, "KILL?")) {
    // Verbs of a reader device this server does not serve: answered as a request it cannot
    // take, so that the client neither waits for an answer that never comes nor holds its
    // connection for nothing.
    fermer_apres_reponse();
    repondre_page(socket, nullptr, "400 Bad Request");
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

