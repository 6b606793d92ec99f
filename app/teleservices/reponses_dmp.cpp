// Shared medical record (DMP) answers: the patient query (PRPA_IN201308UV02), the
// authorisation (setAuthorizationResponse), the registry's document list (AdhocQueryResponse),
// the repository's status (RetrieveDocumentSetResponse), the clinical document itself (a CDA,
// root ClinicalDocument, saved by the exchange as an answer part of its own) and the
// acknowledgement of a record request (PRPA_IN201311UV02_Response), in that order.
//
// Besides the answer text, these families leave what the record client reads next in the main
// profile: section Output (emptied on every record answer) with DocNum<k>, DocId<k>, ReposId<k>
// of the listed documents, Fichier (the CDA copy naming the display stylesheet) and Inclus (the
// document body the CDA carries in base64); and one key of section Standard, chosen by the
// server in its attention line. That key name comes from outside: only a plain name of letters,
// digits and '_' (1 to 63 characters) is written; a name with '=', brackets, blanks, accents or
// line breaks, which the profile's readers would take for something else, writes nothing.
//
// Files written beside the answer file <answer> (0600: they hold the patient's record):
//   <answer>.xml                      the CDA with its xml-stylesheet instruction ([DMP] StyleCDA)
//   <answer less 3 chars>extract.pdf  the decoded body (.jpg, .tif, .rtf, .pdf or .txt by its
//                                     media type), through the runtime's included-file writer
// An answer decoded from memory, without its file, writes nothing beside.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "chemins.h"
#include "cp1252.h"
#include "encodages.h"
#include "fichier_atomique.h"
#include "heure_legale.h"
#include "profils.h"
#include "fenetres_texte.h"
#include "reponses_lecture.h"
#include "reponses_xml.h"
#include "xml.h"

namespace thelvane::teleservices {

using namespace thelvane::cp1252;

namespace {

// Roots of the answers (names without prefix).
const std::string PATIENT = "Envelope|Body|PRPA_IN201308UV02|";
const std::string AUTORISATION = "Envelope|Body|setAuthorizationResponse|output|";
const std::string REGISTRE = "Envelope|Body|AdhocQueryResponse";
const std::string DEPOT = "Envelope|Body|RetrieveDocumentSetResponse|RegistryResponse";
const std::string CDA = "ClinicalDocument|";
const std::string ACCUSE = "Envelope|Body|PRPA_IN201311UV02_Response|PRPA_IN201313UV02|";

// Under the patient query answer.
const std::string ACK_CODE = "acknowledgement|acknowledgementDetail|code||code";
const std::string ACK_TEXTE = "acknowledgement|acknowledgementDetail|text";
const std::string EXISTENCE = "controlActProcess|queryAck|queryResponseCode||code";
const std::string ATTENTION_CLE = "attentionLine|keyWordText||code";
const std::string ATTENTION_CODE = "attentionLine|value||code";
const std::string ATTENTION_VALEUR = "attentionLine|value||value";
const std::string FERMETURE = "controlActProcess|reasonOf|detectedIssueEvent|";
const std::string EVENEMENT = "controlActProcess|subject|registrationEvent|";
const std::string PATIENT_ID = EVENEMENT + "subject1|patient|id||extension";
const std::string PERSONNE = EVENEMENT + "subject1|patient|patientPerson|";

// Under the registry answer's document entries.
const std::string OBJET = REGISTRE + "|RegistryObjectList|ExtrinsicObject|";
const std::string NOM_DOCUMENT = OBJET + "Name|LocalizedString||value";
const std::string ID_NOM = OBJET + "ExternalIdentifier|Name|LocalizedString||value";
const std::string ID_VALEUR = OBJET + "ExternalIdentifier||value";
const std::string SLOT_NOM = OBJET + "Slot||name";
const std::string SLOT_VALEUR = OBJET + "Slot|ValueList|Value";

const std::string CORPS = CDA + "component|nonXMLBody|text";

// The legalAuthenticator value is entity-decoded into this many bytes, terminator included.
constexpr std::size_t kTailleSignataire = 1024;
// The xml-stylesheet instruction is held to this many bytes.
constexpr std::size_t kTailleInstructionStyle = 127;
// A name for section Standard chosen by the server.
constexpr std::size_t kLongueurMaxCleStandard = 63;
constexpr mode_t kModeFichiersDossier = 0600;

enum class Forme { Brut, Plie, PlieEntites, DateHL7, HorodatageHL7, HorodatageUtc };

void valeur(LectureReponse& l, const char* v, Forme f) {
  if (v == nullptr) return;
  switch (f) {
    case Forme::Brut: l.brut(v); break;
    case Forme::Plie: l.plie(v); break;
    case Forme::PlieEntites: l.plie_entites(v); break;
    case Forme::DateHL7: l.brut(Reponse_DateJJMMAAAA(v).c_str()); break;
    case Forme::HorodatageHL7: l.brut(Reponse_DateHeureFuseau(v).c_str()); break;
    case Forme::HorodatageUtc: l.brut(Reponse_DateHeureLocale(v).c_str()); break;
  }
}

// "\n<cle> = <valeur>"
void ligne(LectureReponse& l, std::string_view cle, const char* v, Forme f = Forme::Brut) {
  l.texte("\n");
  l.texte(cle);
  l.texte(" = ");
  valeur(l, v, f);
}

void ligne_entier(LectureReponse& l, std::string_view cle, int32_t n) {
  l.texte("\n");
  l.texte(cle);
  l.texte(" = ");
  l.entier(n);
}

// Value v (from 1) among those of `chemin` that lie inside the current scope, or null.
const char* nieme_dans_portee(LectureReponse& l, const std::string& chemin, int32_t v) {
  const auto [premier, dernier] = l.plage_dans_portee(chemin);
  const int32_t rang = premier + v - 1;
  return rang <= dernier ? l.valeur(chemin, rang) : nullptr;
}

void ecrire_profil(const char* section, const std::string& cle, const char* v) {
  WritePrivateProfileString(section, cle.c_str(), v, Chemin_ProfilPrincipal());
}

bool cle_standard_acceptable(std::string_view cle) {
  if (cle.empty() || cle.size() > kLongueurMaxCleStandard) return false;
  for (const char c : cle)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// ---------------------------------------------------------------------------------------------
// Patient, authorisation, acknowledgement

// The family name shown: the first of the first two whose qualifier begins with "SP" (values
// paired with their qualifiers by rank), else the first.
int32_t rang_du_nom(LectureReponse& l) {
  for (int32_t g = 1; g <= 2; ++g) {
    const char* q = l.valeur(PATIENT + PERSONNE + "name|family||qualifier", g);
    if (q != nullptr && std::strncmp(q, "SP", 2) == 0) return g;
  }
  return 1;
}

// The HL7 acknowledgement's error code and text, under the patient answer or the record
// request's acknowledgement.
void ecrire_acquittement(LectureReponse& l, const std::string& racine) {
  if (!l.present(racine + ACK_CODE)) return;
  ligne(l, "Erreur", l.valeur(racine + ACK_CODE));
  ligne(l, "Erreur_DMP", l.valeur(racine + ACK_TEXTE), Forme::Plie);
}

void ecrire_attention(LectureReponse& l) {
  const std::string R = PATIENT;
  if (!l.present(R + ATTENTION_CLE)) return;
  const char* cle = l.valeur(R + ATTENTION_CLE);
  const char* code = l.valeur(R + ATTENTION_CODE);
  l.texte("\n");
  l.brut(cle);
  l.texte(" = ");
  l.brut(code);
  l.texte("\n");
  if (cle != nullptr && cle_standard_acceptable(cle)) ecrire_profil("Standard", cle, code);
  l.brut(l.valeur(R + ATTENTION_CLE, 2));
  l.texte(" = ");
  l.brut(l.valeur(R + ATTENTION_VALEUR));
}

void ecrire_patient(LectureReponse& l) {
  const std::string& R = PATIENT;
  ecrire_acquittement(l, R);
  if (l.present(R + EXISTENCE)) ligne(l, "Existence", l.valeur(R + EXISTENCE));
  ecrire_attention(l);
  if (l.present(R + FERMETURE + "code||code")) {
    ligne(l, "Motif_fermeture", l.valeur(R + FERMETURE + "code||code"));
    ligne(l, "Commentaire_fermeture", l.valeur(R + FERMETURE + "text"), Forme::Plie);
    ligne(l, "Date_fermeture", l.valeur(R + EVENEMENT + "effectiveTime||value"),
          Forme::HorodatageHL7);
  }
  if (l.present(R + PATIENT_ID)) {
    const int32_t g = rang_du_nom(l);
    ligne(l, "INS-C", l.valeur(R + PATIENT_ID));
    ligne(l, "Statut", l.valeur(R + EVENEMENT + "subject1|patient|statusCode||code"));
    ligne(l, "Nom", l.valeur(R + PERSONNE + "name|family", g), Forme::Plie);
    ligne(l, "Type_nom", l.valeur(R + PERSONNE + "name|family||qualifier", g));
    ligne(l, "Prenom", l.valeur(R + PERSONNE + "name|given"), Forme::Plie);
    ligne(l, "Date_naissance", l.valeur(R + PERSONNE + "birthTime||value"), Forme::DateHL7);
  }
}

void ecrire_autorisation(LectureReponse& l) {
  if (!l.present(AUTORISATION + "status")) return;
  ligne(l, "Autorisation", l.valeur(AUTORISATION + "status"));
  ligne(l, "Autorisation_message", l.valeur(AUTORISATION + "context"), Forme::Plie);
}


// ---------------------------------------------------------------------------------------------
// Registry and repository

// A decimal count: its leading digits, held to what an int32 holds; 0 when there are none.
int32_t nombre_decimal(const char* v) {
  int64_t n = 0;
  for (const char* p = v; p != nullptr && *p >= '0' && *p <= '9'; ++p)
    if ((n = n * 10 + (*p - '0')) > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(n);
}

// "123456^DUPONT^Jean^^^Dr^^^&1.2.250.1.71.4.2.1&ISO" gives "DUPONT Jean Dr ": entities decoded,
// the text up to its first '&', the fields after the first, each non-empty one and a blank.
// A value that does not fit once decoded gives nothing.
std::string signataire(const char* v) {
  if (v == nullptr) return {};
  char decode[kTailleSignataire];
  const int64_t n = Xml_DecoderEntites(decode, sizeof decode - 1, v, std::strlen(v));
  if (n <= 0) return {};
  std::string_view texte(decode, static_cast<std::size_t>(n));
  texte = texte.substr(0, texte.find('&'));
  std::string sortie;
  std::size_t debut = texte.find('^');
  while (debut != std::string_view::npos) {
    const std::size_t fin = texte.find('^', debut + 1);
    const std::string_view champ = texte.substr(debut + 1, fin == std::string_view::npos
                                                               ? std::string_view::npos
                                                               : fin - debut - 1);
    if (!champ.empty()) sortie.append(champ).push_back(' ');
    debut = fin;
  }
  return sortie;
}

void ecrire_slots(LectureReponse& l, int32_t k) {
  for (int32_t v = 1;; ++v) {
    const char* nom = nieme_dans_portee(l, SLOT_NOM, v);
    if (nom == nullptr) break;
    const std::string n = nom;  // each slot is taken to carry one value, paired by rank
    const char* val = nieme_dans_portee(l, SLOT_VALEUR, v);
    if (n == "repositoryUniqueId") {
      ligne(l, "Repertoire_document", val);
      ecrire_profil("Output", "ReposId" + std::to_string(k), val);
    } else if (n == "creationTime") {
      ligne(l, "Date_creation", val, Forme::HorodatageUtc);
    } else if (n == "legalAuthenticator") {
      ligne(l, "Signataire_document", signataire(val).c_str());
    }
  }
}

// Status and first error of a registry or repository answer, the same attributes under both.
void ecrire_statut(LectureReponse& l, const std::string& racine) {
  if (l.present(racine + "||status")) ligne(l, "Status", l.valeur(racine + "||status"));
  const std::string erreur = racine + "|RegistryErrorList|RegistryError||";
  if (l.present(erreur + "errorCode")) {
    ligne(l, "Erreur", l.valeur(erreur + "errorCode"));
    ligne(l, "Erreur_message", l.valeur(erreur + "codeContext"), Forme::Plie);
  }
}

void ecrire_registre(LectureReponse& l) {
  ecrire_statut(l, REGISTRE);
  // Every record answer empties section Output: no key of an earlier answer stands for this one.
  WritePrivateProfileString("Output", nullptr, nullptr, Chemin_ProfilPrincipal());
  if (l.present(REGISTRE + "||totalResultCount"))
    ligne_entier(l, "Nb_documents", nombre_decimal(l.valeur(REGISTRE + "||totalResultCount")));

  const int32_t documents = l.nombre(OBJET + "*");
  if (documents <= 0) return;
  l.texte("\n\nListe des documents :\n");
  for (int32_t k = 1; k <= documents; ++k) {
    l.valeur(OBJET + "*", k);
    l.entrer_portee();
    const std::string numero = std::to_string(k);
    ligne_entier(l, "Document", k);
    ecrire_profil("Output", "DocNum" + numero, numero.c_str());
    if (const char* nom = nieme_dans_portee(l, NOM_DOCUMENT, 1))
      ligne(l, "Nom_document", nom);
    for (int32_t v = 1;; ++v) {
      const char* nom = nieme_dans_portee(l, ID_NOM, v);
      if (nom == nullptr) break;
      if (std::strcmp(nom, "XDSDocumentEntry.uniqueId") != 0) continue;
      const char* id = nieme_dans_portee(l, ID_VALEUR, v);
      ligne(l, "Id_document", id);
      ecrire_profil("Output", "DocId" + numero, id);
    }
    ecrire_slots(l, k);
    l.texte("\n");
  }
  l.initialiser_portee();
}

// ---------------------------------------------------------------------------------------------
// Clinical document

// '<?xml-stylesheet type="text/xsl" href="<feuille>"?>' and a CR, held to 127 bytes: a piece
// that would not fit is left out.
std::string instruction_style(const std::string& feuille) {
  std::string s;
  for (const std::string& morceau : {std::string("<?xml-stylesheet"), std::string(" type=\"text/xsl\""),
                                     " href=\"" + feuille + "\"", std::string("?>"),
                                     std::string("\r")})
    if (s.size() + morceau.size() <= kTailleInstructionStyle) s += morceau;
  return s;
}

// The CDA copy that names the display stylesheet: the instruction inserted after the XML
// declaration (a document without one is copied as it is).
void ecrire_copie_stylee(LectureReponse& l) {
  const std::string feuille = Ini_LireCle("DMP", "StyleCDA", "", Chemin_ProfilPrincipal(), 1024);
  std::string contenu;
  if (feuille.empty() || l.fichier() == nullptr ||
      !thelvane::xml::lire_fichier_entier(l.fichier(), contenu))
    return;
  const int64_t apres = LongueurDeclarationXML(contenu.data(), contenu.size());
  if (apres >= 0) contenu.insert(static_cast<std::size_t>(apres), instruction_style(feuille));
  const std::string copie = std::string(l.fichier()) + ".xml";
  namespace pf = thelvane::plateforme;
  pf::remplacer_fichier(copie, contenu, pf::mode_sous_masque(kModeFichiersDossier));
  ligne(l, "Fichier_mis_en_forme", copie.c_str());
  ecrire_profil("Output", "Fichier", copie.c_str());
}

bool caractere_base64(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '/';
}

// The body as the record's documents carry it: one final LF dropped, padded with '=' to whole
// groups, decoded up to the first character outside the alphabet (a line break inside the
// text ends the decoding); a group that the padding leaves without a byte ends it too.
std::string decoder_corps(std::string texte) {
  if (!texte.empty() && texte.back() == '\n') texte.pop_back();
  texte.append((4 - texte.size() % 4) % 4, '=');
  std::size_t fin = 0;
  while (fin + 4 <= texte.size()) {
    const std::string_view g(texte.data() + fin, 4);
    if (!caractere_base64(g[0]) || !caractere_base64(g[1])) break;
    if (g[2] == '=' || g[3] == '=') {
      if (g[2] == '=' ? g[3] == '=' : caractere_base64(g[2])) fin += 4;
      break;
    }
    if (!caractere_base64(g[2]) || !caractere_base64(g[3])) break;
    fin += 4;
  }
  if (fin == 0) return {};
  texte.resize(fin);
  texte.push_back('\r');
  std::string octets(fin / 4 * 3, '\0');
  const int64_t n = Base64_Decoder(octets.data(), texte.c_str());
  octets.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return octets;
}

const char* nom_extrait(const char* type) {
  static const struct {
    const char* type;
    const char* nom;
  } kTypes[] = {{"image/jpeg", "extract.jpg"},
                {"image/tiff", "extract.tif"},
                {"text/rtf", "extract.rtf"},
                {"application/pdf", "extract.pdf"}};
  for (const auto& t : kTypes)
    if (type != nullptr && std::strcmp(type, t.type) == 0) return t.nom;
  return "extract.txt";
}

void ecrire_corps(LectureReponse& l) {
  const char* representation = l.valeur(CORPS + "||representation");
  if (representation == nullptr || std::strcmp(representation, "B64") != 0) return;
  // A text element without recorded text has nothing to extract.
  const char* texte = l.valeur(CORPS);
  if (texte == nullptr || l.fichier() == nullptr) return;
  const std::string octets = decoder_corps(texte);
  EnregistrerFichierInclus(l.fenetre(), l.fichier(), nom_extrait(l.valeur(CORPS + "||mediaType")),
                           octets.data(), octets.size(), 0);
}

struct Entete {
  const char* cle;
  const char* chemin;  // after "ClinicalDocument|"
  Forme forme;
};

const std::vector<Entete>& entete_cda() {
  static const std::vector<Entete> e = {
      {"Doc_id", "id||root", Forme::Brut},
      {"Doc_type", "code||displayName", Forme::PlieEntites},
      {"Doc_titre", "title", Forme::Plie},
      {"Doc_date", "effectiveTime||value", Forme::HorodatageHL7},
      {"Code_confidentialit\xe9", "confidentialityCode||code", Forme::Plie},
      {"Confidentialit\xe9", "confidentialityCode||displayName", Forme::Plie},
      {"Auteur_titre", "author|assignedAuthor|assignedPerson|name|prefix", Forme::Brut},
      {"Auteur_nom", "author|assignedAuthor|assignedPerson|name|family", Forme::Brut},
      {"Auteur_prenom", "author|assignedAuthor|assignedPerson|name|given", Forme::Brut},
      {"Auteur_num", "author|assignedAuthor|id||extension", Forme::Brut},
      {"Auteur_fonction", "author|assignedAuthor|code||displayName", Forme::Plie},
      {"Auteur_organisation", "author|assignedAuthor|representedOrganization|name", Forme::Brut},
      {"Producteur", "custodian|assignedCustodian|representedCustodianOrganization|name",
       Forme::Brut},
      {"Signature_date", "legalAuthenticator|time||value", Forme::HorodatageHL7},
      {"Signature_nom", "legalAuthenticator|assignedEntity|assignedPerson|name|family", Forme::Plie},
      {"Signature_prenom", "legalAuthenticator|assignedEntity|assignedPerson|name|given",
       Forme::Plie},
      {"Acte_code", "documentationOf|serviceEvent|code||code", Forme::Brut},
      {"Acte_libelle", "documentationOf|serviceEvent|code||displayName", Forme::Plie},
      {"Acte_debut", "documentationOf|serviceEvent|effectiveTime|low||value",
       Forme::HorodatageHL7},
      {"Acte_fin", "documentationOf|serviceEvent|effectiveTime|high||value",
       Forme::HorodatageHL7},
      {"Executant_nom",
       "documentationOf|serviceEvent|performer|assignedEntity|assignedPerson|name|family",
       Forme::Plie},
      {"Executant_prenom",
       "documentationOf|serviceEvent|performer|assignedEntity|assignedPerson|name|given",
       Forme::Plie},
      {"Executant_organisation",
       "documentationOf|serviceEvent|performer|assignedEntity|representedOrganization|name",
       Forme::Brut},
      {"Executant_cadre_exercice",
       "documentationOf|serviceEvent|performer|assignedEntity|representedOrganization|"
       "standardIndustryClassCode||displayName",
       Forme::Plie},
      {"Patient_nom", "recordTarget|patientRole|patient|name|family", Forme::Plie},
      {"Patient_prenom", "recordTarget|patientRole|patient|name|given", Forme::Plie},
      {"Patient_naissance", "recordTarget|patientRole|patient|birthTime||value", Forme::DateHL7},
  };
  return e;
}

void ecrire_cda(LectureReponse& l) {
  if (!l.present(CDA + "id||root")) return;
  ecrire_copie_stylee(l);
  for (const Entete& e : entete_cda()) ligne(l, e.cle, l.valeur(CDA + e.chemin), e.forme);
  ecrire_corps(l);
}

}  // namespace

void surveiller_dossier_medical(std::vector<std::string>& c) {
  for (const std::string& s : {ACK_CODE, ACK_TEXTE, EXISTENCE, ATTENTION_CLE, ATTENTION_CODE,
                               ATTENTION_VALEUR, FERMETURE + "code||code", FERMETURE + "text",
                               EVENEMENT + "effectiveTime||value", PATIENT_ID,
                               EVENEMENT + "subject1|patient|statusCode||code"})
    c.push_back(PATIENT + s);
  for (const char* s : {"name|family", "name|family||qualifier", "name|given", "birthTime||value"})
    c.push_back(PATIENT + PERSONNE + s);
  c.push_back(AUTORISATION + "status");
  c.push_back(AUTORISATION + "context");
  for (const std::string& racine : {REGISTRE, DEPOT})
    for (const char* s : {"||status", "|RegistryErrorList|RegistryError||errorCode",
                          "|RegistryErrorList|RegistryError||codeContext"})
      c.push_back(racine + s);
  c.push_back(REGISTRE + "||totalResultCount");
  for (const std::string& s :
       {OBJET + "*", NOM_DOCUMENT, ID_NOM, ID_VALEUR, SLOT_NOM, SLOT_VALEUR})
    c.push_back(s);
  c.push_back(CDA + "id||root");
  for (const Entete& e : entete_cda()) c.push_back(CDA + e.chemin);
  for (const char* s : {"", "||representation", "||mediaType"}) c.push_back(CORPS + s);
  c.push_back(ACCUSE + ACK_CODE);
  c.push_back(ACCUSE + ACK_TEXTE);
}

// Whether the window's text ends with a line end: its last line, the one being written, is empty.
bool fenetre_finit_sa_ligne(int64_t fenetre) {
  const int32_t n = Fen_NombreLignes(fenetre);
  if (n <= 0) return true;
  char premier[2] = {};
  return Fen_LireLigne(fenetre, n - 1, premier, sizeof premier) == FEN_OK && premier[0] == '\0';
}

void ecrire_dossier_medical(LectureReponse& l) {
  const int64_t avant = Fen_LongueurTexte(l.fenetre());
  ecrire_patient(l);
  ecrire_autorisation(l);
  ecrire_registre(l);
  ecrire_statut(l, DEPOT);
  ecrire_cda(l);
  ecrire_acquittement(l, ACCUSE);
  // Each line of the report opens with its line end: the last one is closed here, so that what
  // the exchange writes next into the window starts a line of its own.
  if (Fen_LongueurTexte(l.fenetre()) > avant && !fenetre_finit_sa_ligne(l.fenetre())) l.texte("\n");
}

}  // namespace thelvane::teleservices
