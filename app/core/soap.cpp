// SOAP front of the local web server: request decoding, the ten operations, responses, home
// page and WSDL.
#include "soap.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "chaines.h"
#include "chemins.h"
#include "commande.h"
#include "coquille.h"
#include "cp1252.h"
#include "definition_commande.h"
#include "dossiers.h"
#include "ecriture_profil_pair.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "fichiers_memoire.h"
#include "ouverture_sure.h"
#include "mode_commande.h"
#include "profils.h"
#include "retour.h"
#include "serveur_commun.h"
#include "traces.h"
#include "textes_web.h"
#include "xml.h"

using namespace thelvane::cp1252;

namespace {

constexpr char kFluxInexistant[] = "Erreur : flux inexistant ou inaccessible";
// Failures of writes, deletions and renames are reported, never answered as success.
const std::string_view kEcritureImpossible = "Erreur : écriture flux impossible"_w1252.c_str();
const char* const kErreurDecodage = "Erreur de décodage de flux XML\n"_w1252.c_str();

enum class Parametre { aucun, cmdShow, szCommand, szFlux, szContent, szDir, szFile, szSection,
                       szEntry, szFileOld, szFileNew };

struct Operation {
  const char* nom;
  const char* action;
  bool retour;  // false: the response carries an empty return
  const char* parametres[5];
};

// What an operation answers when its call is refused before it runs (a parameter that is not
// plain text): its own failure text, as when its file cannot be reached.
std::string_view texte_refus(std::string_view operation) {
  if (operation == "KOB_Command") return "EInteraction non reconnue";
  if (operation == "KOB_Write" || operation == "KOB_WriteFile" ||
      operation == "KOB_WriteFileString")
    return kEcritureImpossible;
  return kFluxInexistant;
}

// The operations in the order of the WSDL.
constexpr Operation kOperations[] = {
    {"KOB_Command", "KOB_Command", true, {"cmdShow", "szCommand"}},
    {"KOB_Read", "KOB_Read", true, {"szFlux"}},
    {"KOB_Write", "KOB_Write", false, {"szFlux", "szContent"}},
    {"KOB_ReadFile", "KOB_Read", true, {"szDir", "szFile"}},
    {"KOB_WriteFile", "KOB_Write", false, {"szDir", "szFile", "szContent"}},
    {"KOB_ReadFileString", "KOB_Read", true, {"szDir", "szFile", "szSection", "szEntry"}},
    {"KOB_WriteFileString", "KOB_Write", false,
     {"szDir", "szFile", "szSection", "szEntry", "szContent"}},
    {"KOB_ListFile", "KOB_Read", true, {"szDir", "szFile"}},
    {"KOB_DeleteFile", "KOB_Write", false, {"szDir", "szFile"}},
    {"KOB_RenameFile", "KOB_Write", false, {"szDir", "szFileOld", "szFileNew"}},
};

// Request state, reset at the start of each call. The rooms are those of the protocol:
// szCommand/szFlux/szFile/szFileOld share 128 bytes, szSection/szFileNew 64.
struct EtatRequete {
  int element = 0;  // 0 outside, 1 Envelope, 2 Body, 3 inside a known operation
  char operation[32] = {};
  Parametre parametre = Parametre::aucun;
  int32_t cmdShow = -1;
  char texte128[128] = {};
  char texte64[64] = {};
  char szDir[64] = {};
  char szEntry[64] = {};
  const char* contenu = nullptr;
  uint64_t longueurContenu = 0;
  // szContent joined from several pieces (text around comments, CDATA); `contenu` points here
  // then, into the request otherwise.
  std::string contenuJoint;
  // Where szContent's text starts in the request, to take it again with its CDATA sections
  // escaped for the writes that decode entities; null when it held none.
  const char* debutContenuCdata = nullptr;
  // szContent's element name as its start tag wrote it, whose end tag ends its text.
  std::string nomContenu;
  int base64 = 0;
  // A parameter held a child element or did not end: the call is refused whole.
  bool refuse = false;
  // The request body being scanned (the parameters' texts are read from it).
  const char* corps = nullptr;
  const char* finCorps = nullptr;
};

struct EtatSoap {
  EtatRequete requete;
  SoapServices services;
};
EtatSoap etat;

std::string_view nom_local(std::string_view nom) {
  size_t deux = nom.rfind(':');
  return deux == std::string_view::npos ? nom : nom.substr(deux + 1);
}

// The text of a parameter element, from just after its start tag to the "</" of its end tag.
// A parameter is an xs:string: its value is its character data, as any XML reader gives it.
// Comments and processing instructions are not part of it and are dropped, CDATA sections are
// character data and are kept (with `echapper`, their '&', '<' and '>' as entities, for the
// writes that decode the entities of the text afterwards); the pieces are joined. A child
// element has no place in a string and leaves no value, nor does a parameter whose end tag or
// markup never ends: nothing then, and the call is refused rather than run on part of its text.
// So is a text cut by an end tag that is not the parameter's own (`nom`, as its start tag wrote
// it): the text around it would be stored in part.
// Blanks, CR and LF at the very start are dropped as the tag scanner drops them.
struct TexteParametre {
  std::string_view morceau;  // the text when it is one piece: into the request
  std::string joint;         // the text joined from several pieces
  bool enMorceaux = false;   // the text is `joint`
  const char* finTexte = nullptr;  // the "</" of the end tag
  bool cdata = false;
  std::string_view texte() const { return enMorceaux ? std::string_view(joint) : morceau; }
};

std::optional<TexteParametre> texte_parametre(const char* debut, const char* fin, bool echapper,
                                              std::string_view nom) {
  static constexpr struct {
    std::string_view ouvrant, fermant;
    bool garde;  // character data: kept
  } kMarques[] = {{"<!--", "-->", false}, {"<![CDATA[", "]]>", true}, {"<?", "?>", false}};
  const std::string_view corps(debut, static_cast<size_t>(fin - debut));
  size_t p = corps.find_first_not_of(" \r\n");
  if (p == std::string_view::npos) return std::nullopt;
  TexteParametre t;
  for (;;) {
    const size_t chevron = corps.find('<', p);
    if (chevron == std::string_view::npos) return std::nullopt;
    const std::string_view texte = corps.substr(p, chevron - p);
    const std::string_view reste = corps.substr(chevron);
    if (reste.starts_with("</")) {
      const std::string_view apres_nom = reste.substr(2 + std::min(nom.size(), reste.size() - 2));
      const size_t ferme = apres_nom.find_first_not_of(" \t\r\n");
      if (!reste.substr(2).starts_with(nom) || ferme == std::string_view::npos ||
          apres_nom[ferme] != '>')
        return std::nullopt;
      if (t.enMorceaux) t.joint += texte;
      else t.morceau = texte;
      t.finTexte = debut + chevron;
      return t;
    }
    t.joint += texte;
    t.enMorceaux = true;
    const auto* marque = std::find_if(std::begin(kMarques), std::end(kMarques),
                                      [&](const auto& m) { return reste.starts_with(m.ouvrant); });
    if (marque == std::end(kMarques)) return std::nullopt;  // a child element
    const size_t interieur = chevron + marque->ouvrant.size();
    const size_t ferme = corps.find(marque->fermant, interieur);
    if (ferme == std::string_view::npos) return std::nullopt;
    if (marque->garde) {
      const std::string_view donnees = corps.substr(interieur, ferme - interieur);
      t.cdata = true;
      t.joint += echapper ? Web_EchapperXml(donnees) : std::string(donnees);
    }
    p = ferme + marque->fermant.size();
  }
}

void copier(char* dest, size_t taille, std::string_view texte) {
  size_t n = std::min(texte.size(), taille - 1);
  std::memcpy(dest, texte.data(), n);
  dest[n] = 0;
}

// '&', '<' and '>' as entities, then UTF-8.
std::string texte_xml(std::string_view latin1) { return Web_Latin1VersUtf8(Web_EchapperXml(latin1)); }

Tampon* reponse(const char* operation, std::string_view texte_utf8) {
  std::string r =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r"
      "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
      "<SOAP-ENV:Body SOAP-ENV:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">";
  r += std::string("<NS1:") + operation + "Response xmlns:NS1=\"urn:Thelvane\">";
  if (texte_utf8.empty())
    r += "<return xsi:type=\"xsd:string\"/>";
  else
    r += "<return xsi:type=\"xsd:string\">" + std::string(texte_utf8) + "</return>";
  r += std::string("</NS1:") + operation + "Response></SOAP-ENV:Body></SOAP-ENV:Envelope>";
  return NouveauTamponChaine(r.c_str());
}

Tampon* reponse_latin1(const char* operation, std::string_view texte) {
  return reponse(operation, texte_xml(texte));
}

// Directory of a file operation: a configured working directory (key of "Répertoires"). For
// KOB_ReadFile the key's default applies; for the others a missing key gives no directory
// (never the file system's root).
std::string repertoire(const char* dir, bool avec_defaut) {
  if (dir == nullptr || *dir == 0) return {};
  if (!avec_defaut) {
    char valeur[1024];
    GetPrivateProfileString(Ini_SectionRepertoires(), dir, "", valeur, sizeof valeur,
                            Chemin_ProfilPrincipal());
    if (valeur[0] == 0) return {};
  }
  char chemin[1024];
  Chemin_RepertoireTravail(dir, chemin, sizeof chemin);
  if (std::strstr(chemin, "???")) return {};
  return chemin;
}

// The file of a directory: only a bare name, inside a known directory.
std::string fichier(const char* dir, const char* nom, bool avec_defaut) {
  if (nom == nullptr || !Chemin_NomLitteral(nom) || !NomFichierValide(nom, std::strlen(nom)))
    return {};
  std::string d = repertoire(dir, avec_defaut);
  if (d.empty()) return {};
  // A link leading out of the folder is refused as ".." is.
  return thelvane::serveur::chemin_confine(d, nom).value_or(std::string());
}

std::string fichier_interface(const char* flux) {
  if (flux == nullptr || !Chemin_NomLitteral(flux) || !NomFichierValide(flux, std::strlen(flux)))
    return {};
  char chemin[1024];
  Chemin_FichierInterface(flux, chemin, sizeof chemin);
  if (!thelvane::serveur::reste_dans_son_dossier(chemin)) return {};
  return chemin;
}

// A file read for a peer loses its XML declaration within its first bytes: the text resumes at
// the first "<" after the declaration's end when both lie in this block, after the block else.
constexpr std::size_t kPremierBloc = 128;

constexpr uint64_t kTailleLueMax = uint64_t{1} << 32;

// The file's text without its XML declaration (everything before the first "<" after it),
// escaped, in UTF-8; false when the file cannot be read whole.
bool lire_texte(const std::string& chemin, std::string* sortie) {
  if (chemin.empty()) return false;
  // Opened once below its folder, a link not followed, a pipe refused before it could block
  // the worker; only a regular file of one link is read.
  const std::optional<std::string> contenu = thelvane::runtime::lire_sur(chemin, kTailleLueMax);
  if (!contenu) return false;
  std::string_view texte = *contenu;
  if (texte.starts_with("<?xml")) {
    const std::string_view premier = texte.substr(0, kPremierBloc);
    const std::size_t fin = premier.find("?>");
    const std::size_t chevron =
        fin == std::string_view::npos ? std::string_view::npos : premier.find('<', fin);
    texte.remove_prefix(chevron == std::string_view::npos ? premier.size() : chevron);
  }
  *sortie = texte_xml(texte);
  return true;
}

Tampon* operation_lire(const char* operation, const std::string& chemin) {
  std::string texte;
  if (!lire_texte(chemin, &texte)) return reponse_latin1(operation, kFluxInexistant);
  // A profile file is read without the lines of its scrambled settings.
  if (thelvane::serveur::fichier_profil(chemin)) texte = thelvane::serveur::sans_cles_brouillees(texte);
  return reponse(operation, texte);
}

// The bytes to write: base64-decoded (lines joined, padded to a multiple of 4) or the UTF-8
// text in Windows-1252 with its entities decoded.
// The bytes a write stores; false when base64 content does not decode (nothing is written then).
bool contenu_a_ecrire(const char* contenu, uint64_t longueur, int base64, std::string& octets) {
  std::string_view c(contenu ? contenu : "", contenu ? longueur : 0);
  if (base64) {
    std::string joint;
    for (char ch : c)
      if (ch != '\r' && ch != '\n') joint += ch;
    // Whole groups need no padding: a CR ends the text for the decoder, which would otherwise
    // refuse the terminator and leave an empty file (content of 3n bytes is the common case).
    static constexpr const char* kRemplissage[] = {"\r", "===", "==", "="};
    joint += kRemplissage[joint.size() % 4];
    octets.assign(joint.size(), '\0');
    const int64_t n = Base64_Decoder(octets.data(), joint.c_str());
    if (n < 0) return false;
    octets.resize(static_cast<size_t>(n));
    return true;
  }
  std::string latin1 = Web_Utf8VersLatin1(c);
  std::string decode(latin1.size() + 1, '\0');
  int64_t n = Xml_DecoderEntites(decode.data(), decode.size(), latin1.data(), latin1.size());
  decode.resize(n > 0 ? static_cast<size_t>(n) : 0);
  octets = std::move(decode);
  return true;
}

Tampon* operation_ecrire(const char* operation, const std::string& chemin, const char* contenu,
                         uint64_t longueur, int base64) {
  if (chemin.empty() || thelvane::serveur::fichier_protege(chemin))
    return reponse_latin1(operation, kEcritureImpossible);
  std::string octets;
  if (!contenu_a_ecrire(contenu, longueur, base64, octets))
    return reponse_latin1(operation, kEcritureImpossible);
  // The file replaced whole (0644 under the mask): a failed write keeps the old file.
  using namespace thelvane::plateforme;
  // Through the held folder: a link, a pipe or a file of several links in place is refused.
  return thelvane::runtime::remplacer_sur(chemin, octets, mode_sous_masque(0644)) ==
                 thelvane::runtime::EchecEcriture::aucun
             ? reponse(operation, "")
             : reponse_latin1(operation, kEcritureImpossible);
}

std::string liste;
std::string dossier_liste;
int ajouter_nom(const char* nom) {
  // A link leading out of the folder is never listed.
  if (!thelvane::serveur::reste_dans_son_dossier(dossier_liste + "/" + nom)) return 0;
  liste += nom;
  liste += '\r';
  return 0;
}

void executer_commande(int64_t fenetre, int32_t socket, Tampon** resultat) {
  EtatRequete& r = etat.requete;
  AfficherApplication(fenetre, r.cmdShow);
  if (r.cmdShow == 9 && etat.services.definir_execution_masquee)
    etat.services.definir_execution_masquee(0);
  if (r.cmdShow == 1 && etat.services.definir_execution_masquee)
    etat.services.definir_execution_masquee(1);
  Mode_KOB = 1;
  Mode_KOB = CodeInteraction(fenetre, static_cast<uint8_t>(r.texte128[0]), Mode_KOB);
  if ((Mode_KOB & 1) == 0) {
    *resultat = Soap_ReponseCommande("EInteraction non reconnue");
    return;
  }
  if (!DefinirModeCommande(fenetre, Mode_KOB)) {
    char lettre[2] = {static_cast<char>(LettreInteraction(static_cast<uint32_t>(ModeCommandeActif))),
                      0};
    *resultat =
        Soap_ReponseCommande((std::string("EInteraction en cours (") + lettre + ")").c_str());
    return;
  }
  if (etat.services.prendre_client) etat.services.prendre_client(socket);
  DefinirParametreCommande(fenetre, r.texte128[0] ? r.texte128 + 1 : "");
  const uint64_t drapeaux = Mode_KOB;
  ExecuterInteraction(fenetre, static_cast<int32_t>(Mode_KOB));
  // Without the server's services (the front alone) only the empty response is known.
  const bool suivie = etat.services.reponse_due != nullptr;
  const bool due = !suivie || etat.services.reponse_due() != 0;
  if (due && Mode_KOB == 1 && (!suivie || Retour_EchecEnAttente() == 0)) {
    // No command, or one that ended on nothing: the empty response.
    if (etat.services.reponse_donnee) etat.services.reponse_donnee();
    *resultat = Soap_ReponseCommande("");
  } else if (due && suivie) {
    // A command that failed without a word, or whose work was posted with no answer: the caller
    // is answered now, as the result writer answers it, rather than left waiting.
    Retour_RepondreCommandeSansReponse(fenetre, drapeaux, Chemin_ProfilPrincipal());
  }
  if (etat.services.definir_execution_masquee) etat.services.definir_execution_masquee(0);
}

}  // namespace

void Soap_DefinirServices(const SoapServices& services) { etat.services = services; }

Tampon* Soap_PageAccueil(const char* texte) {
  std::string page = std::string("<HTML>\r<HEAD>\r<TITLE>Commentaire</TITLE>\r</HEAD>\r") +
                     "<BODY BGCOLOR=\"#CCDDFF\">\r<CENTER>\r" + texte +
                     "\r</CENTER>\r</BODY>\r</HTML>\r";
  return NouveauTamponChaine(page.c_str());
}

Tampon* Soap_Wsdl() {
  std::string w = "<?xml version=\"1.0\"?>\r";
  w += "<definitions xmlns=\"http://schemas.xmlsoap.org/wsdl/\" "
       "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" "
       "targetNamespace=\"http://thelvane.invalid/\" xmlns:tns=\"http://thelvane.invalid/\" "
       "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\">\r";
  w += "<types/>";
  for (const Operation& op : kOperations) {
    w += std::string("<message name=\"") + op.nom + "Request\">";
    for (const char* p : op.parametres) {
      if (!p) break;
      w += std::string("<part name=\"") + p + "\" type=\"" +
           (std::strcmp(p, "cmdShow") == 0 ? "xs:int" : "xs:string") + "\"/>";
    }
    w += "</message>";
    if (op.retour)
      w += std::string("<message name=\"") + op.nom +
           "Response\"><part name=\"return\" type=\"xs:string\"/></message>";
    else
      w += std::string("<message name=\"") + op.nom + "Response\"/>";
  }
  w += "<portType name=\"IThelvane\">";
  for (const Operation& op : kOperations)
    w += std::string("<operation name=\"") + op.nom + "\"><input message=\"tns:" + op.nom +
         "Request\"/><output message=\"tns:" + op.nom + "Response\"/></operation>";
  w += "</portType>";
  w += "<binding name=\"IThelvanebinding\" type=\"tns:IThelvane\">"
       "<soap:binding style=\"rpc\" transport=\"http://schemas.xmlsoap.org/soap/http\"/>";
  static constexpr char kCorps[] =
      "<soap:body use=\"encoded\" encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\" "
      "namespace=\"urn:Thelvane-IThelvane\"/>";
  for (const Operation& op : kOperations)
    w += std::string("<operation name=\"") + op.nom +
         "\"><soap:operation soapAction=\"urn:Thelvane-IThelvane#" + op.action +
         "\" style=\"rpc\"/><input>" + kCorps + "</input><output>" + kCorps +
         "</output></operation>";
  w += "</binding>";
  char adresse[128];
  const char* section = Ini_SectionParametres();
  GetPrivateProfileString(section, "Web_serveur_adresse", "", adresse, sizeof adresse,
                          Chemin_ProfilPrincipal());
  std::string lieu = texte_xml(adresse);
  if (lieu.empty()) {
    lieu = "localhost";
    int32_t port = static_cast<int32_t>(
        GetPrivateProfileInt(section, "Web_serveur_port", 8080, Chemin_ProfilPrincipal()));
    if (port > 0 && port != 80) lieu += ":" + std::to_string(port);
  }
  w += "<service name=\"IThelvaneservice\"><port name=\"IThelvanePort\" "
       "binding=\"tns:IThelvanebinding\"><soap:address location=\"http://" +
       lieu + "/Thelvane.exe/soap/IThelvane\"/></port></service></definitions>\r";
  return NouveauTamponChaine(w.c_str());
}

Tampon* Soap_ReponseCommande(const char* texte) {
  return reponse_latin1("KOB_Command", texte ? texte : "");
}

Tampon* Soap_Lire(const char* flux) { return operation_lire("KOB_Read", fichier_interface(flux)); }

Tampon* Soap_Ecrire(const char* flux, const char* contenu, uint64_t longueur, int base64) {
  return operation_ecrire("KOB_Write", fichier_interface(flux), contenu, longueur, base64);
}

Tampon* Soap_LireFichier(const char* dir, const char* nom) {
  return operation_lire("KOB_ReadFile", fichier(dir, nom, true));
}

Tampon* Soap_EcrireFichier(const char* dir, const char* nom, const char* contenu,
                           uint64_t longueur, int base64) {
  return operation_ecrire("KOB_WriteFile", fichier(dir, nom, false), contenu, longueur, base64);
}

Tampon* Soap_LireFichierChaine(const char* dir, const char* nom, const char* section,
                               const char* cle) {
  std::string chemin = fichier(dir, nom, false);
  // A hard link, a link or a pipe in place of the name is refused as a missing file.
  if (chemin.empty() || !FichierExiste(chemin.c_str()) ||
      !thelvane::runtime::absent_ou_simple(chemin))
    return reponse_latin1("KOB_ReadFileString", kFluxInexistant);
  std::string s = Web_Utf8VersLatin1(section ? section : "");
  std::string k = Web_Utf8VersLatin1(cle ? cle : "");
  char valeur[2048] = {};
  // A scrambled setting is answered as a missing key, never with its stored value.
  if (!thelvane::serveur::cle_brouillee(k))
    GetPrivateProfileString(s.c_str(), k.c_str(), "", valeur, sizeof valeur, chemin.c_str());
  return reponse_latin1("KOB_ReadFileString", valeur);
}

Tampon* Soap_EcrireFichierChaine(const char* dir, const char* nom, const char* section,
                                 const char* cle, const char* contenu, uint64_t longueur) {
  std::string chemin = fichier(dir, nom, false);
  // A hard link, a link or a pipe in place of the name is refused.
  if (chemin.empty() || !thelvane::runtime::absent_ou_simple(chemin))
    return reponse_latin1("KOB_WriteFileString", kEcritureImpossible);
  std::string s = Web_Utf8VersLatin1(section ? section : "");
  std::string k = Web_Utf8VersLatin1(cle ? cle : "");
  std::string v = Web_Utf8VersLatin1(std::string_view(contenu ? contenu : "", contenu ? longueur : 0));
  // One key and one value, never a setting of the servers' own: refused whole.
  if (!thelvane::serveur::ecriture_profil_admise(s, k, v, chemin))
    return reponse_latin1("KOB_WriteFileString", kEcritureImpossible);
  // Written back before the answer: a value answered OK is on disk.
  // Read and replaced below the folder held open: a link swapped in is never written through.
  if (!Ini_EcrireClePair(s, k, v, chemin))
    return reponse_latin1("KOB_WriteFileString", kEcritureImpossible);
  return reponse("KOB_WriteFileString", "");
}

Tampon* Soap_ListerFichiers(const char* dir, const char* motif) {
  std::string d = repertoire(dir, false);
  if (d.empty() || motif == nullptr || std::strchr(motif, '/') || std::strstr(motif, ".."))
    return reponse_latin1("KOB_ListFile", kFluxInexistant);
  liste.clear();
  if (!RepertoireExiste(d.c_str())) return reponse_latin1("KOB_ListFile", kFluxInexistant);
  dossier_liste = d;
  ParcourirRepertoire(d.c_str(), motif, ajouter_nom);
  // Names are escaped and in UTF-8, so that the answer stays well formed.
  return reponse("KOB_ListFile", texte_xml(liste));
}

Tampon* Soap_SupprimerFichier(const char* dir, const char* nom) {
  std::string chemin = fichier(dir, nom, false);
  if (chemin.empty() || thelvane::serveur::fichier_protege(chemin) ||
      std::remove(chemin.c_str()) != 0)
    return reponse_latin1("KOB_DeleteFile", kFluxInexistant);
  return reponse("KOB_DeleteFile", "");
}

Tampon* Soap_RenommerFichier(const char* dir, const char* ancien, const char* nouveau) {
  std::string a = fichier(dir, ancien, false);
  std::string n = fichier(dir, nouveau, false);
  if (a.empty() || n.empty() || thelvane::serveur::fichier_protege(a) ||
      thelvane::serveur::fichier_protege(n) || std::rename(a.c_str(), n.c_str()) != 0)
    return reponse_latin1("KOB_RenameFile", kFluxInexistant);
  return reponse("KOB_RenameFile", "");
}

namespace {

// Fills the selected parameter with its text.
void remplir(Parametre parametre, std::string_view t) {
  EtatRequete& r = etat.requete;
  switch (parametre) {
    case Parametre::aucun: return;
    case Parametre::cmdShow:
      r.cmdShow = static_cast<int32_t>(std::strtol(std::string(t).c_str(), nullptr, 10));
      break;
    case Parametre::szContent:
      r.contenu = t.data();
      r.longueurContenu = t.size();
      break;
    case Parametre::szCommand:
    case Parametre::szFlux:
    case Parametre::szFile:
    case Parametre::szFileOld: copier(r.texte128, sizeof r.texte128, t); break;
    case Parametre::szSection:
    case Parametre::szFileNew: copier(r.texte64, sizeof r.texte64, t); break;
    case Parametre::szDir: copier(r.szDir, sizeof r.szDir, t); break;
    case Parametre::szEntry: copier(r.szEntry, sizeof r.szEntry, t); break;
  }
}

// The parameter whose start tag ends just before `apres` takes its whole text from the request
// now, and the scan resumes at its end tag; a parameter that is not plain text refuses the call.
void lire_parametre(Parametre parametre, const char* apres, std::string_view nom) {
  EtatRequete& r = etat.requete;
  std::optional<TexteParametre> t = texte_parametre(apres, r.finCorps, false, nom);
  if (!t) {
    Trace_Ecrire(kErreurDecodage);
    r.refuse = true;
    return;
  }
  std::string_view texte = t->texte();
  if (parametre == Parametre::szContent) {
    // The joined text moves to the request state, which outlives the scan.
    if (t->enMorceaux) {
      r.contenuJoint = std::move(t->joint);
      texte = r.contenuJoint;
    }
    r.debutContenuCdata = t->cdata ? apres : nullptr;
  }
  remplir(parametre, texte);
  ParcoursXML_Positionner(t->finTexte);
}

}  // namespace

int Soap_BaliseRequete(int debut, const char* nom, uint16_t longueurNom, const char* attributs,
                       uint16_t longueurAttributs) {
  EtatRequete& r = etat.requete;
  if (!debut) {
    r.parametre = Parametre::aucun;
    return 0;
  }
  std::string_view local = nom_local(std::string_view(nom, longueurNom));
  // "...:type" attributes whose value is "xsd:base64Binary" mark base64 content.
  std::string_view a(attributs ? attributs : "", attributs ? longueurAttributs : 0);
  for (size_t p = a.find(":type="); p != std::string_view::npos; p = a.find(":type=", p + 1)) {
    std::string_view v = a.substr(p + 6);
    if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'')) {
      size_t fin = v.find(v[0], 1);
      if (fin != std::string_view::npos && v.substr(1, fin - 1) == "xsd:base64Binary")
        r.base64 = 1;
    }
  }
  if (r.element == 0 && local == "Envelope") {
    r.element = 1;
  } else if (r.element == 1 && local == "Body") {
    r.element = 2;
  } else if (r.element == 2) {
    copier(r.operation, sizeof r.operation, local);
    for (const Operation& op : kOperations)
      if (local == op.nom) r.element = 3;
  } else if (r.element == 3) {
    static constexpr struct {
      std::string_view nom;
      Parametre p;
    } kParametres[] = {{"cmdShow", Parametre::cmdShow},     {"szCommand", Parametre::szCommand},
                       {"szFlux", Parametre::szFlux},       {"szContent", Parametre::szContent},
                       {"szDir", Parametre::szDir},         {"szFile", Parametre::szFile},
                       {"szSection", Parametre::szSection}, {"szEntry", Parametre::szEntry},
                       {"szFileOld", Parametre::szFileOld}, {"szFileNew", Parametre::szFileNew}};
    r.parametre = Parametre::aucun;
    for (const auto& p : kParametres)
      if (local == p.nom) r.parametre = p.p;
    // Within the request being decoded, the start tag ends with its attributes: at its ">",
    // or at the "/" of an empty element (no text, the end follows at once).
    const char* fin_balise = a.data() + a.size();
    if (r.parametre != Parametre::aucun && attributs != nullptr && r.corps != nullptr &&
        fin_balise >= r.corps && fin_balise < r.finCorps && *fin_balise == '>') {
      lire_parametre(r.parametre, fin_balise + 1, std::string_view(nom, longueurNom));
      if (r.parametre == Parametre::szContent) r.nomContenu.assign(nom, longueurNom);
      r.parametre = Parametre::aucun;
    }
  }
  return 0;
}

// The first text after a parameter's tag fills it. A request decoded by Soap_TraiterRequete has
// its parameters taken whole at their start tags already; this serves the handlers run alone.
int Soap_TexteRequete(const char* texte, uint32_t longueur) {
  EtatRequete& r = etat.requete;
  remplir(r.parametre, std::string_view(texte, longueur));
  r.parametre = Parametre::aucun;
  return 0;
}

Tampon* Soap_TraiterRequete(int64_t fenetre, int32_t socket, const char* corps,
                            uint64_t longueur) {
  Trace_Ecrire("\nDécodage SOAP :\n"_w1252.c_str());
  etat.requete = EtatRequete{};
  EtatRequete& r = etat.requete;
  r.corps = corps;
  r.finCorps = corps + longueur;
  if (!ParcourirTexteBalises(corps, longueur, Soap_BaliseRequete, Soap_TexteRequete))
    Trace_Ecrire(kErreurDecodage);
  r.corps = r.finCorps = nullptr;
  std::string_view op = r.operation;
  // Never run on part of a parameter: the operation answers its failure and does nothing.
  if (r.refuse) return reponse_latin1(r.operation, texte_refus(op));
  // The plain writes decode the entities of their text: the CDATA sections of szContent are
  // taken again with their characters as entities, so that they come out as they were written.
  if (r.debutContenuCdata != nullptr && !r.base64 && (op == "KOB_Write" || op == "KOB_WriteFile")) {
    auto t = texte_parametre(r.debutContenuCdata, corps + longueur, true, r.nomContenu);
    if (!t) return reponse_latin1(r.operation, texte_refus(op));
    r.contenuJoint = std::move(t->joint);
    r.contenu = r.contenuJoint.data();
    r.longueurContenu = r.contenuJoint.size();
  }
  if (op == "KOB_Command") {
    Tampon* resultat = nullptr;
    executer_commande(fenetre, socket, &resultat);
    return resultat;
  }
  if (op == "KOB_Read") return Soap_Lire(r.texte128);
  if (op == "KOB_Write") return Soap_Ecrire(r.texte128, r.contenu, r.longueurContenu, r.base64);
  if (op == "KOB_ReadFile") return Soap_LireFichier(r.szDir, r.texte128);
  if (op == "KOB_WriteFile")
    return Soap_EcrireFichier(r.szDir, r.texte128, r.contenu, r.longueurContenu, r.base64);
  if (op == "KOB_ReadFileString")
    return Soap_LireFichierChaine(r.szDir, r.texte128, r.texte64, r.szEntry);
  if (op == "KOB_WriteFileString")
    return Soap_EcrireFichierChaine(r.szDir, r.texte128, r.texte64, r.szEntry, r.contenu,
                                    r.longueurContenu);
  if (op == "KOB_ListFile") return Soap_ListerFichiers(r.szDir, r.texte128);
  if (op == "KOB_DeleteFile") return Soap_SupprimerFichier(r.szDir, r.texte128);
  if (op == "KOB_RenameFile") return Soap_RenommerFichier(r.szDir, r.texte128, r.texte64);
  return Soap_ReponseCommande("EAction non reconnue");
}
