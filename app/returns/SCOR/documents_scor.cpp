/*
 * Builds the XML that goes with scanned attachments: a document describing the invoice a scan
 * belongs to, and a batch header listing dossiers and their links. The document is made in one
 * pass from the current invoice workspace. The header grows in a string the caller holds:
 * LotPJ_OuvrirEntete starts it, each dossier passes through LotPJ_AjouterDossier, the link
 * functions and LotPJ_FermerDossier, and LotPJ_FermerEntete ends and writes it. That order is not
 * checked, so a call out of place gives malformed XML. Only the run time that names the batches is
 * kept between calls.
 */
#include "documents_scor.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cles_numeros.h"
#include "chemins.h"
#include "dates_nombres.h"
#include "espace_facture.h"
#include "etats.h"
#include "journal.h"
#include "modele_pj.h"
#include "profils.h"
#include "rechargement_facture.h"
#include "ressources.h"
#include "services_coquille.h"
#include "xml.h"

namespace {

constexpr char kCRLF[] = "\r\n";
constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";
// A schemaLocation attribute is a list of namespace and location pairs split at blanks, so this
// path must not contain one.
constexpr char kSchemaScanordo[] =
    "Z:\\Edi\\BaseDocumentaire\\Documents\\CNAMTS\\PR4E1E~1\\Messages\\Externes\\MESSAG~2\\xsd\\"
    "ROOT_SCANORDO_V02_00.xsd";
constexpr char kFinLienExterne[] = "</LienExterne>\r\n";
// LotPJ_AjouterDocument searches for this text and for kFinLienExterne. The two LienExterne
// functions spell out the opening tag themselves, so a change there must be made here too, line
// end included.
constexpr char kDebutLienExterne[] = "<LienExterne>\r\n";
// Keys of the profile with accents (Windows-1252).
constexpr char kCleNumero[] = "Num\xE9ro";
constexpr char kCleCle[] = "Cl\xE9";
constexpr char kCleAgrement[] = "Num\xE9ro_agr\xE9ment";
// The literal is cut in two because a hexadecimal escape takes in all the hex digits that follow
// it: unsplit, the c of "cialit" would become part of the escape.
constexpr char kCleSpecialite[] = "Code_sp\xE9" "cialit\xE9";

// One run of the batch formation names all its batches with the time of its first opening.
struct EtatDocuments {
  std::string heure_run;
};
EtatDocuments& etat() {
  static EtatDocuments e;
  return e;
}

std::string echappe(std::string_view v) { return thelvane::xml::encoder_entites(v, 0); }

// "<nom>valeur</nom>" CR LF, the value escaped.
void element(std::string& s, const char* nom, std::string_view valeur, bool fin_ligne = true) {
  s += '<';
  s += nom;
  s += '>';
  s += echappe(valeur);
  s += "</";
  s += nom;
  s += '>';
  if (fin_ligne) s += kCRLF;
}

// The attributes of a root element, each name="value", the last followed by ">" CR LF.
void attributs(std::string& s, std::initializer_list<std::pair<const char*, std::string>> liste) {
  std::size_t i = 0;
  for (const auto& [nom, valeur] : liste) {
    s += nom;
    s += "=\"";
    s += thelvane::xml::encoder_entites(valeur, '"');
    s += '"';
    // ++i counts the attribute just written, so the last one gets the end of the tag. The list
    // must not be empty, or the tag would stay open.
    s += ++i < liste.size() ? " " : ">\r\n";
  }
}

// Local time of writing, AAAA-MM-JJThh:mm:ss.
std::string temps() { return std::string(Date_Iso8601Locale(), 19); }

std::string profil(const char* section, const char* cle, uint32_t taille = 256) {
  return Ini_LireCle(section, cle, "", Chemin_ProfilPrincipal(), taille);
}

// "1" when an item of the '+'-separated prescription list begins with a digit 1 to 9.
const char* renouvellement(std::string_view liste) {
  // Only the first character of an item counts: in "0+2" the 0 clears debut, the plus sets it
  // again and the 2 answers "1"; in "0+x9" the x clears it before the 9 is seen.
  bool debut = true;
  for (const char c : liste) {
    if (debut && c >= '1' && c <= '9') return "1";
    debut = c == '+';
  }
  return "0";
}

// The insured NIR with its two-digit key when it is given without it (13 characters or fewer).
std::string nir_assure(std::string_view nir) {
  std::string r(nir);
  // 1850375123456 leaves 56 modulo 97, so its key is 97 - 56 = 41 and the result 185037512345641.
  // A longer number is taken to carry its key and comes back unchanged.
  if (nir.size() <= 13) {
    char cle[8];
    std::snprintf(cle, sizeof cle, "%02d",
                  CleNIR_Calculer(nir.data(), static_cast<int32_t>(nir.size())));
    r += cle;
  }
  return r;
}

// "JJ/MM/AAAA" (and the rank) as "AAAA-MM-JJ"; empty for a field too short to hold a date.
std::string date_iso(std::string_view jjmmaaaa) {
  // The length test keeps substr from throwing. "12/03/19851" gives "1985-03-12"; the eleventh
  // character, the rank, is ignored here and read by SCANORDO_Texte.
  if (jjmmaaaa.size() < 10) return "";
  std::string r(jjmmaaaa.substr(6, 4));
  r += '-';
  r += jjmmaaaa.substr(3, 2);
  r += '-';
  r += jjmmaaaa.substr(0, 2);
  return r;
}

// The organism of the invoice: `Organisme` of section "Assurance" of its index when set, else the
// insured person's scheme, fund and centre codes run together.
std::string organisme(const ZonesFacture& z) {
  const std::string facture(ZonesFacture_Texte(z.fse.fact_num));
  // The number becomes part of a file name, so the index is read only when it passes as a simple
  // name. The fallback joins, for example, "01", "123" and "4567" into "011234567".
  if (!facture.empty() && Chemin_NomSimple(facture.c_str()) != 0) {
    const std::string index = thelvane::fse::repertoire_factures() + "/File" + facture + ".hif";
    std::string o = Ini_LireCle("Assurance", "Organisme", "", index.c_str(), 10);
    if (!o.empty()) return o;
  }
  std::string o(ZonesFacture_Texte(z.assu.regime));
  o += ZonesFacture_Texte(z.assu.caisse);
  o += ZonesFacture_Texte(z.assu.centre);
  return o;
}

// PS number: `Numéro` of "PS" (8 characters) and its `Clé` (1 character).
std::string numero_ps() {
  return profil("PS", kCleNumero, 9) + profil("PS", kCleCle, 2);
}

// The approval identifier: `Numéro_agrément` of "KORUM-Orbile" when the key is there, else the
// software's own.
std::string agrement() {
  char integre[32];
  Ressource_Lire(RESSOURCE_IDENTIFIANT_LOGICIEL, integre, sizeof integre);
  return Ini_LireCle("KORUM-Orbile", kCleAgrement, integre, Chemin_ProfilPrincipal(), 13);
}

std::string adresse_ps() {
  char mail[256] = {};
  if (LireAdresseMailPS(mail, sizeof mail) != 1) return "";
  return mail;
}

// The addresses the acknowledgements go to, joined by ";".
std::string adresses(std::string_view regime, std::string_view caisse) {
  std::string liste;
  // The separator is written before an entry when the list already holds something, so no ";"
  // leads or trails whichever entries are left out.
  auto ajouter = [&liste](std::string_view prefixe, std::string_view adresse) {
    if (!liste.empty()) liste += ';';
    liste += prefixe;
    liste += adresse;
  };
  const std::string mail = adresse_ps();
  if (TransmissionOCT() == 0) {
    if (!mail.empty()) ajouter("PS:", mail);
    return liste;
  }
  const thelvane::scor::ReglagesSCOR r = thelvane::scor::lire_reglages_scor();
  const std::string retour = profil("COM", "Adresse_retour");
  // With OCT transmission the three entries are decided independently and keep this order. All of
  // them can drop out, which gives an empty list.
  if (!r.arl_absent && !mail.empty()) ajouter("PS:", mail);
  if (!retour.empty()) ajouter("PRT:", retour);
  if (!r.envoi_direct) ajouter("PAIR:", LotPJ_AdresseDestinataire(regime, caisse));
  return liste;
}

void journal(const char* message, std::string_view nom, std::string_view detail) {
  // A string_view need not end with a zero byte, so both are copied before c_str() is passed on.
  const std::string n(nom), d(detail);
  Journal_Ecrire(0, message, n.c_str(), d.c_str());
}

}  // namespace

std::string SCANORDO_Texte(const char* numero) {
  const ZonesFacture& z = ZonesFacture_Courantes();
  std::string s = kDeclaration;
  s += "<SCANORDO ";
  attributs(s, {{"Nature", "SCANORDO"},
                {"Version", "02.03"},
                {"xmlns", kNamespaceScanordo},
                {"xmlns:xsi", kNamespaceXsi},
                {"xsi:schemaLocation", std::string(kNamespaceScanordo) + " " + kSchemaScanordo}});
  element(s, "Identifiant", numero);
  element(s, "Temps", temps());
  s += "<Facture>\r\n";
  element(s, "Identifiant", ZonesFacture_Texte(z.fse.fact_num));
  element(s, "Renouvellement", renouvellement(ZonesFacture_Texte(z.fse.renouvt)));
  element(s, "MtTotal", ZonesFacture_Texte(z.hon.montant));
  element(s, "MtCaisse", ZonesFacture_Texte(z.hon.remb_AMO));
  s += "<MtComplementaire>000000.00</MtComplementaire>\r\n";
  s += "<Beneficiaire>\r\n";
  const std::string_view nir = ZonesFacture_Texte(z.benef.NIR_indiv);
  // The false leaves out the line end, so NIRAssure follows on the same line. Without a
  // beneficiary NIR the element is missing, not empty.
  if (!nir.empty()) element(s, "NIR", nir, false);
  element(s, "NIRAssure", nir_assure(ZonesFacture_Texte(z.assu.num)));
  const std::string_view naissance = ZonesFacture_Texte(z.benef.date_naissance);
  element(s, "DateNai", date_iso(naissance));
  // The rank is the last character, "1" in "12/03/19851". The test for empty is needed because
  // size() - 1 would wrap around and substr would throw.
  element(s, "RangNai", naissance.empty() ? naissance : naissance.substr(naissance.size() - 1));
  s += "</Beneficiaire>\r\n";
  s += "<Organisme>\r\n";
  element(s, "Identite", organisme(z));
  s += "</Organisme>\r\n";
  s += "</Facture>\r\n";
  s += "</SCANORDO>";
  return s;
}

int32_t SCANORDO_Ecrire(const char* numero) {
  // The number becomes part of the file name, so it is checked before any path is built.
  if (!thelvane::scor::numero_pj_valide(numero)) return 0;
  thelvane::scor::ecrire_fichier_pj(thelvane::scor::chemin_document(numero),
                                    SCANORDO_Texte(numero));
  return 0;
}

std::string LotPJ_AdresseDestinataire(std::string_view regime, std::string_view caisse) {
  std::string r(regime);
  r += '.';
  // Scheme "01" with fund "123" begins "01.123"; scheme "02" with fund "456" and region 44 begins
  // "02.44", the fund being ignored.
  r += regime == "01" ? std::string(caisse) : profil("PS", "Region", 3);
  r += '@';
  r += regime;
  r += '.';
  r += thelvane::scor::lire_reglages_scor().domaine;
  return r;
}

EnteteLotPJ LotPJ_OuvrirEntete(int32_t compteur, std::string_view regime, std::string_view caisse,
                               std::string_view date_lot, std::string_view lot_fse,
                               int32_t info_type, int32_t nombre_factures) {
  EtatDocuments& e = etat();
  // Counter 1 starts a new run; the test for empty covers a run whose first opening has a later
  // counter. Batches of one run share the time and differ by the suffix: 20261216102030 followed
  // by 00001, then by 00002.
  if (compteur <= 1 || e.heure_run.empty()) e.heure_run = Date_Compacte();
  char suffixe[16];
  std::snprintf(suffixe, sizeof suffixe, "%05d", compteur);
  const std::string ps = numero_ps();
  EnteteLotPJ r;
  r.lot = ps + "-ENTSCANORDO-" + e.heure_run + suffixe;
  r.nom_entete = "E-" + r.lot + ".xml";
  r.nom_archive = r.lot + ".zip";
  // The result of the unlink that follows is ignored, since a missing archive is no error here.
  r.chemin_archive = thelvane::scor::chemin_archive_lot(r.lot);
  ::unlink(r.chemin_archive.c_str());

  std::string& s = r.texte;
  s = kDeclaration;
  s += "<Entete ";
  attributs(s, {{"PGMD_Profil", "ENTSCANORDO"},
                {"Profil_Version", "04.00"},
                {"xmlns", kNamespaceEntscanordo},
                {"xmlns:xsi", kNamespaceXsi}});
  element(s, "Identification", ps + "-" + e.heure_run + suffixe);
  element(s, "Temps", temps());
  s += "<Fonction>9</Fonction>\r\n<NbrDoc>0</NbrDoc>\r\n<InfoIDXLOT>01</InfoIDXLOT>\r\n"
       "<InfoNBLOT>01</InfoNBLOT>\r\n<InfoModeEnvoi>TELETRANS</InfoModeEnvoi>\r\n";
  s += "<Emetteur>\r\n";
  s += "<Identite R=\"FINESS\">" + echappe(ps) + "</Identite>\r\n";
  std::string nom = profil("PS", "Raison_sociale_structure", 64);
  if (nom.empty()) nom = profil("PS", "Nom", 64);
  element(s, "Nom", nom);
  const std::string adeli = profil("PS", "ADELI");
  // A field beginning with 8 or 6 holds the RPPS number behind that digit: "810001234567" gives
  // "10001234567". Other fields, such as "100012345", give no RPPS element.
  if (!adeli.empty() && (adeli[0] == '8' || adeli[0] == '6')) element(s, "RPPS", adeli.substr(1));
  s += "<Telecom>\r\n<Type>EM</Type>\r\n";
  element(s, "Numero", adresses(regime, caisse));
  s += "</Telecom>\r\n<Qualite>OPORDO</Qualite>\r\n";
  element(s, "Region", profil("PS", "Region", 3));
  element(s, "SpecialitePS", profil("PS", kCleSpecialite, 3));
  const std::string a = agrement();
  s += "<Agrement>\r\n";
  element(s, "Id", a.substr(0, std::min<std::size_t>(a.size(), 8)));
  // "ABCDEFGH0102" gives the Id "ABCDEFGH" and the Version "0102". The size test is needed because
  // substr(8) throws on a text shorter than eight characters.
  element(s, "Version", a.size() > 8 ? a.substr(8, 4) : "");
  s += "</Agrement>\r\n</Emetteur>\r\n";
  s += "<Recepteur>\r\n<Identite R=\"CGRORGDEST\">" + echappe(std::string(regime) + std::string(caisse)) +
       "</Identite>\r\n<Qualite>OPAMO</Qualite>\r\n</Recepteur>\r\n";
  s += "<Trace>\r\n<Activite>LOTFSE</Activite>\r\n";
  element(s, "Temps", date_iso(date_lot) + "T00:00:00");
  element(s, "Archive", lot_fse);
  element(s, "InfoType", std::to_string(info_type));
  char nombre[16];
  std::snprintf(nombre, sizeof nombre, "%03d", nombre_factures);
  element(s, "InfoNBFACT", nombre);
  s += "</Trace>\r\n";
  journal("Entete_Lot_Open", r.nom_entete, lot_fse);
  return r;
}

void LotPJ_AjouterDossier(std::string& entete, std::string_view dossier,
                          const char* chemin_document) {
  // Both values are read back from the dossier's document, so it must be written before this call;
  // the header then repeats the document's time, not the time of the call.
  char temps_doc[80] = {}, facture[80] = {};
  LireValeurXML("SCANORDO|Temps", 1, "", temps_doc, sizeof temps_doc, chemin_document);
  LireValeurXML("SCANORDO|Facture|Identifiant", 1, "", facture, sizeof facture, chemin_document);
  std::string& s = entete;
  s += "<Document>\r\n<Mindex>\r\n<Profil>SCANORDO</Profil>\r\n";
  element(s, "Identification", dossier);
  element(s, "Temps", temps_doc);
  s += "<Descriptif>1</Descriptif>\r\n";
  element(s, "Archive", facture);
  s += "</Mindex>\r\n";
  s += "<Lien>\r\n<Adresse>D-" + echappe(dossier) +
       ".pkcs7</Adresse>\r\n<Type Q=\"XML\">PKCS7</Type>\r\n</Lien>\r\n";
  journal("Entete_Lot_Document_Open", dossier, chemin_document);
}

void LotPJ_AjouterDocument(std::string& entete, std::string_view dossier, std::string_view rang,
                           std::string_view type, std::string_view identification) {
  std::string lien = "<Lien>\r\n<Adresse>P-" + echappe(dossier) + "-" + echappe(rang) +
                     ".pkcs7</Adresse>\r\n<Type Q=\"PDF\">PKCS7</Type>\r\n";
  element(lien, "Nature", type);
  element(lien, "Identification", identification);
  lien += "</Lien>\r\n";
  // Every Lien of a dossier comes before its LienExterne elements.
  const std::string_view fin = kFinLienExterne;
  const std::size_t debut = entete.rfind(kDebutLienExterne);
  // The insertion applies only when the text ends with a LienExterne; rfind then finds the start
  // of that element, since these do not nest. After LotPJ_FermerDossier the text ends with the
  // Document closing tag, so links of an earlier dossier are not touched.
  if (entete.size() >= fin.size() && entete.ends_with(fin) && debut != std::string::npos) {
    entete.insert(debut, lien);
  } else {
    entete += lien;
  }
  journal("Entete_Lot_Document_Add", dossier, identification);
}

void LotPJ_AjouterLienExterne(std::string& entete, std::string_view type,
                              std::string_view identification, char mode) {
  std::string& s = entete;
  s += "<LienExterne>\r\n<Type Q=\"PDF\">PKCS7</Type>\r\n";
  element(s, "Nature", type);
  element(s, "Identification", identification);
  element(s, "InfoModeEnvoi", mode == 'P' ? "PAPIER" : "TELETRANS");
  s += kFinLienExterne;
  journal("Entete_Lot_DocumentExterne_Add", type, identification);
}

void LotPJ_AjouterPapier(std::string& entete, std::string_view type) {
  std::string& s = entete;
  // Unlike the link of LotPJ_AjouterLienExterne this one has no Identification, but it ends with
  // the same text, so a later scan link is still put before it.
  s += "<LienExterne>\r\n<Type Q=\"PAPIER\">PAPIER</Type>\r\n";
  element(s, "Nature", type);
  s += "<InfoModeEnvoi>PAPIER</InfoModeEnvoi>\r\n";
  s += kFinLienExterne;
  journal("Entete_Lot_DocumentPapier_Add", type, "");
}

void LotPJ_FermerDossier(std::string& entete) { entete += "</Document>\r\n"; }

int32_t LotPJ_FermerEntete(std::string& entete, const std::string& chemin) {
  // The closing tag is added to the caller's string even when the write then fails, so this must
  // be called once per header.
  entete += "</Entete>";
  return thelvane::scor::ecrire_fichier_pj(chemin, entete) ? 1 : 0;
}

void LotPJ_ReinitialiserPourTests() { etat() = EtatDocuments{}; }
