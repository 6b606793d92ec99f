// HTTP answers and fixed pages of the local web server.
#include "reponses_web.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cstdint>
#include <string>
#include <string_view>
#include <unistd.h>

#include "chaines.h"
#include "dates_nombres.h"
#include "dossier_application.h"
#include "fichier_suivi.h"
#include "fichiers_memoire.h"
#include "horloge.h"
#include "textes_web.h"

// The line callback receives no context argument, so the state of a scan lives here. Only one
// download answer can be read at a time.
EnteteReponseHttp Http_EnteteReponse;

namespace {

// The site's own header lines ("Entete_HTTP.par" of the application folder, followed by CR LF),
// or nothing: cross-origin access is granted only where the site lists it.
// The file is asked for on every answer: its text is kept while the file is unchanged, and a
// changed file is read again at once.
void ajouter_entetes_site(std::string& tete) {
  // Static, so that the text kept from one answer serves the next ones.
  static thelvane::runtime::TextesSuivis fichiers(64 * 1024, 4);
  std::string chemin = std::string(Chemin_DossierApplication()) + "Entete_HTTP.par";
  const std::optional<std::string> texte = fichiers.lire(chemin);
  if (!texte) return;
  // A file saved with a final line end would otherwise close the header block early and
  // push the remaining headers into the body.
  std::string_view lignes = *texte;
  while (!lignes.empty() && (lignes.back() == '\r' || lignes.back() == '\n')) lignes.remove_suffix(1);
  // A file of line ends alone counts as no file: appending a bare CR LF would end the header block
  // at this point.
  if (lignes.empty()) return;
  // Exactly one line end is put back, whatever number the file ended with.
  tete.append(lignes).append("\r\n");
}

std::string entetes_site() {
  std::string lignes;
  ajouter_entetes_site(lignes);
  return lignes;
}

}  // namespace

std::string Http_EntetesSite() { return entetes_site(); }

namespace {

// The "Server: " line, laid out once for each application folder (its name comes from the
// bundle's).
const std::string& ligne_serveur() {
  // Each thread keeps its own line, so no lock is needed. The empty test covers the first call,
  // when the generation could already equal the initial 0.
  thread_local uint32_t generation = 0;
  thread_local std::string ligne;
  if (ligne.empty() || generation != Chemin_GenerationDossierApplication()) {
    char texte[1200];
    Http_LigneServeur(texte, sizeof texte);
    generation = Chemin_GenerationDossierApplication();
    ligne = texte;
  }
  // The reference stays valid for the thread, but a later call can change its text after a change
  // of application folder.
  return ligne;
}

// Joins head and body in a new buffer and frees the body, which the caller must not use
// afterwards. Copying by length keeps zero bytes in binary content.
Tampon* assembler(Tampon* corps, const std::string& tete) {
  Tampon* reponse = NouveauTamponTaille(static_cast<uint32_t>(tete.size()) +
                                        (corps ? LongueurTampon(corps) : 0));
  AffecterTamponN(reponse, tete.data(), static_cast<uint32_t>(tete.size()));
  if (corps) {
    AjouterTamponN(reponse, TexteTampon(corps), LongueurTampon(corps));
    LibererTampon(corps);
  }
  return reponse;
}

uint32_t longueur(const Tampon* corps) { return corps ? LongueurTampon(corps) : 0; }

// The text passes as a C string, so a page ends at its first zero byte.
Tampon* page(const std::string& texte) {
  return NouveauTamponChaine(texte.c_str());
}

}  // namespace

void Http_LigneServeur(char* sortie, uint32_t taille) {
  char bundle[1024] = {};
  Chemin_Bundle(bundle, sizeof bundle);
  std::string nom = bundle;
  while (!nom.empty() && nom.back() == '/') nom.pop_back();
  // The folder part is removed before the dot is searched for, so a dot in a parent folder cannot
  // cut the name. "/Applications/Nom.app/" loses its final slash, becomes "Nom.app", then "Nom". A
  // name without a dot stays whole.
  size_t barre = nom.rfind('/');
  if (barre != std::string::npos) nom = nom.substr(barre + 1);
  size_t point = nom.rfind('.');
  if (point != std::string::npos) nom.resize(point);
  char version[16] = {};
  VersionApplication(nullptr, version);
  // snprintf cuts a line that is too long, and the final CR LF would go first. The 1200 bytes
  // given by the callers here hold the longest bundle name and version read above.
  std::snprintf(sortie, taille, "Server: %s %s\r\n", nom.c_str(), version);
}

// The status and type are copied as they are and must not be null; a null body gives a length of
// 0.
Tampon* Http_Reponse(Tampon* corps, const char* statut, const char* type) {
  std::string tete;
  tete.reserve(512);
  tete.append("HTTP/1.1 ").append(statut).append("\r\n").append(ligne_serveur());
  ajouter_entetes_site(tete);
  // The length has to be read here, before assembler frees the body.
  tete.append("Content-Length: ")
      .append(std::to_string(longueur(corps)))
      .append("\r\nContent-Type: ")
      .append(type)
      .append("\r\nCache-Control: no-cache, must-revalidate\r\n\r\n");
  return assembler(corps, tete);
}

Tampon* Http_Reponse200Html(Tampon* corps) { return Http_Reponse(corps, "200 OK", "text/html"); }
Tampon* Http_ReponseStatut(Tampon* corps, const char* statut) {
  return Http_Reponse(corps, statut, "text/html");
}
Tampon* Http_Reponse200Type(Tampon* corps, const char* type) {
  return Http_Reponse(corps, "200 OK", type);
}

// The declared length is fixed at 0, so this answer is meant for a null body. The max-age of
// 604800 seconds lets the browser keep the preflight result for seven days (7 x 86400).
Tampon* Http_ReponseOptions(Tampon* corps) {
  std::string tete = std::string("HTTP/1.1 200 OK\r\nServer: Thelvane/Cordex\r\n") +
                     "Content-Length: 0\r\n" + entetes_site() +
                     "Access-Control-Allow-Methods: GET, PUT, OPTIONS\r\n"
                     "Access-Control-Allow-Headers: Content-Type\r\n"
                     "Access-Control-Expose-Headers: Content-Length\r\n"
                     "Cache-Control: max-age=604800\r\n\r\n";
  return assembler(corps, tete);
}

Tampon* Http_ReponseXml(Tampon* corps) {
  static constexpr char kDeclarationUtf8[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  char serveur[1200];
  Http_LigneServeur(serveur, sizeof serveur);
  // The declaration must stand at the very first byte and match exactly. The "- 1" leaves out the
  // literal's terminating zero, and a shorter body simply compares as different.
  bool utf8 = corps && std::strncmp(TexteTampon(corps), kDeclarationUtf8,
                                    sizeof kDeclarationUtf8 - 1) == 0;
  std::string tete = std::string("HTTP/1.1 200 OK\r\n") + serveur + entetes_site() +
                     "Content-Length: " + std::to_string(longueur(corps)) + "\r\n" +
                     (utf8 ? "Content-Type: text/xml; charset=\"UTF-8\"\r\n"
                           : "Content-Type: text/xml\r\n") +
                     "\r\n";
  return assembler(corps, tete);
}

Tampon* Web_PageReponseServeur(const char* texte) {
  char hote[256] = {};
  // The array starts zeroed and its last byte is never offered, so a host name cut to fit is still
  // terminated.
  gethostname(hote, sizeof hote - 1);
  std::time_t t = static_cast<std::time_t>(thelvane::runtime::horloge_lire().secondes);
  std::tm tm{};
  localtime_r(&t, &tm);
  char date[64];
  // tm_mon counts from 0 and tm_year from 1900: the values 2 and 85 print as 03 and 1985. The \xE0
  // is the CP1252 letter between date and time.
  std::snprintf(date, sizeof date, "%02d/%02d/%04d \xE0 %02d:%02d:%02d", tm.tm_mday,
                tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return page(std::string("<HTML>\r<HEAD>\r<TITLE>R\xE9ponse du serveur WEB</TITLE>\r</HEAD>\r") +
              "<BODY BGCOLOR=\"#CCDDFF\">\r<CENTER>\rR\xE9ponse " + texte + " depuis " + hote +
              ", le " + date + "\r</CENTER>\r</BODY>\r</HTML>\r");
}

Tampon* Web_PageErreur(const char* texte) {
  return page(std::string("<HTML>\r<HEAD>\r<TITLE>Commentaire</TITLE>\r</HEAD>\r") +
              "<BODY BGCOLOR=\"#FFFFFF\">\r<CENTER>\r<IMG SRC=\"stop.gif\">\r<BR>\r<BR>\r" +
              "<FONT COLOR=\"#FF0000\" SIZE=\"6\"><B>" + texte + "</B></FONT>\r" +
              "<FORM ACTION=\"Thelvane.htm\">\r<INPUT TYPE=\"submit\" VALUE=\"OK\">\r</FORM>\r" +
              "</CENTER>\r</BODY>\r</HTML>\r");
}

// The refresh after 0 seconds moves on by itself; the link leads to the same page when the browser
// does not follow it.
Tampon* Web_PageRedirection(const char* texte) {
  return page(std::string("<HTML>\r<HEAD>\r<TITLE>Commentaire</TITLE>\r") +
              "<META HTTP-EQUIV=\"Refresh\" CONTENT=\"0; URL=Thelvane.htm\">\r</HEAD>\r" +
              "<BODY>\r<A HREF=\"Thelvane.htm\">" + texte + "</A>\r</BODY>\r</HTML>\r");
}

// Called once for each line. It answers 0 to go on and 1 when the first body line has been found.
int Http_LigneEnteteReponse(const char* ligne, uint64_t longueur) {
  EnteteReponseHttp& e = Http_EnteteReponse;
  // Only the end-of-headers mark is cleared. The status, length and body pointer keep their old
  // values until a line replaces them, so a caller that needs them empty assigns a new structure
  // first.
  if (e.reinitialiser) {
    e.fin_entetes = 0;
    e.reinitialiser = 0;
  }
  std::string_view l(ligne, longueur);
  // The pointer goes into the received bytes and is not a copy: it lasts only as long as they do.
  if (e.fin_entetes) {
    e.debut_corps = ligne;
    return 1;
  }
  if (l.empty()) {
    e.fin_entetes = 1;
    return 0;
  }
  // For "HTTP/1.1 206 Partial" the part after the first blank is "206 Partial", where strtol stops
  // at 206. The std::string copy supplies the terminating zero that the line itself does not
  // guarantee.
  if (l.substr(0, 5) == "HTTP/") {
    size_t blanc = l.find(' ');
    if (blanc != std::string_view::npos)
      e.statut = static_cast<int32_t>(std::strtol(std::string(l.substr(blanc + 1)).c_str(),
                                                  nullptr, 10));
  } else if (l.substr(0, 14) == "Content-Length") {
    // strtoll skips the blank after the colon, so "Content-Length: 5" gives 5.
    size_t deux = l.find(':');
    if (deux != std::string_view::npos)
      e.longueur_declaree = std::strtoll(std::string(l.substr(deux + 1)).c_str(), nullptr, 10);
  }
  return 0;
}

// Works in place on exactly the given number of bytes: " 7" becomes "07", and blanks in the middle
// or at the end change as well.
void Texte_BlancsEnZeros(char* tampon, uint64_t longueur) {
  for (uint64_t i = 0; i < longueur; ++i)
    if (tampon[i] == ' ') tampon[i] = '0';
}
