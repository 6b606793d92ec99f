// The authenticity checks of a complementary insurer's signed answer (rights IDB, commitment
// CLC), in the order their lines appear in the window:
//   identifier   the answer's Iddemande (a leading '_' aside) is the identifier sent, HL7Id;
//   certificate  its subject, and its common name's last '-' piece against the AMC number;
//   key usage    (IDB) the certificate may sign; its revocation distribution point is shown;
//   digests      each Reference of SignedInfo recomputed over the answer as received;
//   chain        the certificate against AMCchain.pem, or ACAMC.cer with RootAMC.cer; (IDB)
//                again against servercrl.crl of the interface directory when there is one;
//   signature    SignatureValue over the canonical SignedInfo, with the certificate's key.
//
// What makes SignedInfo bind the body. The answer as received (<nom>_recue.xml, written by the
// decoder) is parsed by libxml2 with no network, no DTD and no entity substitution; the document
// must be Envelope / Body / one answer element holding one Signature. Every Reference must name
// the answer element or the signature's KeyInfo by "#Id", with only the enveloped-signature and
// canonical-form transforms, and its digest recomputed over that node set must be its
// DigestValue; the reference to the answer element is required. A digest that does not match
// stops like a bad signature. The keys the services apply come from the same bytes.
//
// Failures stop the answer (false): nothing of it is to be applied. [SELAMC] Ignore=O lets the
// identifier, certificate-number, digest, chain, revocation and signature failures through, and
// only in a test installation (ModeTest), with a warning in the analysis trace; the key-usage
// failure always stops.
#include "verification_amc.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "certificats.h"
#include "chemins.h"
#include "cp1252.h"
#include "encodages.h"
#include "erreurs_kob.h"
#include "fenetres_texte.h"
#include "fichier_atomique.h"
#include "profils.h"
#include "qelcrypt.h"
#include "ressources.h"
#include "signature_xml.h"
#include "traces.h"

using namespace thelvane::cp1252;

namespace {

constexpr int32_t kDrapeauErreur = 8;
constexpr mode_t kModeFichiers = 0600;
// Sizes of the keys read from the answer's flux file.
constexpr uint32_t kTailleIdentifiant = 64;
constexpr uint32_t kTailleIdentifiantReponse = 128;
constexpr uint32_t kTailleCertificat = 4096;
constexpr uint32_t kTailleAmc = 16;
constexpr uint32_t kTailleSignature = 512;
constexpr uint32_t kTailleUrlBase = 128;

constexpr std::string_view kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kExcC14n = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr std::string_view kC14n = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr std::string_view kEnveloppee = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";
constexpr std::string_view kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr std::string_view kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
constexpr std::string_view kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";

const char* titre() { return "Services en ligne AMC"; }

void ligne(int64_t f, std::string_view t) {
  Fen_AjouterTexte(f, t.data(), static_cast<int64_t>(t.size()));
}

void signaler(int64_t f, std::string_view message) {
  KOB_Err_Message(f, std::string(message).c_str(), titre(), kDrapeauErreur);
}

const std::string_view kErreurTechnique =
    "Une erreur technique de sécurité est survenue lors de la vérification de la réponse.\n"
    "Veuillez contacter votre éditeur"_w1252;
const std::string_view kErreurSignature =
    "Une erreur est survenue lors de la vérification de la réponse : signature incorrecte"_w1252;

// Base64 text with its blanks and line breaks removed, padded with '=' to a multiple of four,
// decoded (empty when it does not decode).
std::vector<uint8_t> base64(std::string_view texte) {
  std::string t;
  for (char c : texte)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') t += c;
  while (t.size() % 4 != 0) t += '=';
  // The decoder ends a text on '=' padding or on CR.
  if (t.empty() || t.back() != '=') t += '\r';
  std::vector<uint8_t> o(t.size() / 4 * 3 + 3);
  const int64_t n = Base64_Decoder(o.data(), t.c_str());
  o.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return o;
}

std::string lire_fichier(const std::string& chemin) {
  std::string s;
  std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(chemin.c_str(), "rb"), std::fclose);
  if (!f) return s;
  char tampon[8192];
  std::size_t n;
  while ((n = std::fread(tampon, 1, sizeof tampon, f.get())) > 0) s.append(tampon, n);
  return s;
}

// ---------------------------------------------------------------------------------------------
// The signed document

using Document = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

bool est(const xmlNode* n, std::string_view local, std::string_view espace) {
  return n != nullptr && n->type == XML_ELEMENT_NODE && n->name != nullptr &&
         local == reinterpret_cast<const char*>(n->name) &&
         (n->ns != nullptr && n->ns->href != nullptr
              ? espace == reinterpret_cast<const char*>(n->ns->href)
              : espace.empty());
}
std::string_view nom_local(const xmlNode* n) {
  return n && n->name ? reinterpret_cast<const char*>(n->name) : "";
}

// The only element child of `parent` passing `accepte`, and that there is no other element
// child of the same kind; null when none or several.
template <class F>
xmlNode* enfant_unique(xmlNode* parent, F&& accepte) {
  xmlNode* trouve = nullptr;
  for (xmlNode* e = parent ? parent->children : nullptr; e; e = e->next) {
    if (e->type != XML_ELEMENT_NODE || !accepte(e)) continue;
    if (trouve) return nullptr;
    trouve = e;
  }
  return trouve;
}
xmlNode* enfant_dsig(xmlNode* parent, std::string_view local) {
  return enfant_unique(parent, [&](xmlNode* e) { return est(e, local, kDsig); });
}

std::string attribut(xmlNode* n, const char* nom) {
  xmlChar* v = n ? xmlGetNoNsProp(n, BAD_CAST nom) : nullptr;
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}
std::string texte(xmlNode* n) {
  xmlChar* v = n ? xmlNodeGetContent(n) : nullptr;
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

struct Signe {
  Document doc{nullptr, xmlFreeDoc};
  xmlNode* reponse = nullptr;    // the answer element
  xmlNode* signature = nullptr;  // its Signature
  xmlNode* signedInfo = nullptr;
  xmlNode* keyInfo = nullptr;
};

// The answer as received, parsed without network, DTD or entity substitution; its structure
// Envelope / Body / answer / Signature checked. False when it is anything else.
bool lire_signe(const std::string& octets, std::string_view nom, Signe& s) {
  if (octets.empty() || octets.find("<!DOCTYPE") != std::string::npos ||
      octets.size() > 64u * 1024 * 1024)
    return false;
  s.doc.reset(xmlReadMemory(octets.data(), static_cast<int>(octets.size()), "reponse.xml", nullptr,
                            XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING));
  if (!s.doc) return false;
  xmlNode* enveloppe = xmlDocGetRootElement(s.doc.get());
  if (nom_local(enveloppe) != "Envelope") return false;
  xmlNode* corps = enfant_unique(enveloppe, [](xmlNode* e) { return nom_local(e) == "Body"; });
  // The body holds the answer element and nothing else.
  s.reponse = enfant_unique(corps, [](xmlNode*) { return true; });
  if (nom_local(s.reponse) != nom) return false;
  s.signature = enfant_dsig(s.reponse, "Signature");
  s.signedInfo = enfant_dsig(s.signature, "SignedInfo");
  s.keyInfo = enfant_dsig(s.signature, "KeyInfo");
  return s.signedInfo != nullptr;
}

// A node set for the canonical form: the subtree of `racine`, less the subtree of `sauf`.
struct Ensemble {
  const xmlNode* racine;
  const xmlNode* sauf;
};

int visible(void* donnees, xmlNodePtr noeud, xmlNodePtr parent) {
  const auto* e = static_cast<const Ensemble*>(donnees);
  const xmlNode* n = (noeud == nullptr || noeud->type == XML_NAMESPACE_DECL) ? parent : noeud;
  bool dedans = false;
  for (; n != nullptr; n = n->parent) {
    if (n == e->sauf) return 0;
    if (n == e->racine) dedans = true;
  }
  return dedans ? 1 : 0;
}

// The canonical form of a node set: exclusive (with its inclusive prefixes) or inclusive 1.0,
// without comments. False when libxml2 could not make it.
bool canonique(xmlDoc* doc, const Ensemble& e, bool exclusif, const std::string& prefixes,
               std::string& sortie) {
  std::vector<std::string> mots;
  for (std::size_t i = 0; i < prefixes.size();) {
    const std::size_t f = prefixes.find(' ', i);
    const std::string m = prefixes.substr(i, f == std::string::npos ? std::string::npos : f - i);
    if (!m.empty()) mots.push_back(m == "#default" ? "" : m);
    if (f == std::string::npos) break;
    i = f + 1;
  }
  std::vector<xmlChar*> liste;
  for (auto& m : mots) liste.push_back(BAD_CAST m.data());
  liste.push_back(nullptr);
  xmlOutputBuffer* tampon = xmlAllocOutputBuffer(nullptr);
  if (tampon == nullptr) return false;
  const int r = xmlC14NExecute(doc, visible, const_cast<Ensemble*>(&e),
                               exclusif ? XML_C14N_EXCLUSIVE_1_0 : XML_C14N_1_0,
                               exclusif && mots.size() ? liste.data() : nullptr, 0, tampon);
  if (r >= 0) {
    const xmlChar* c = xmlOutputBufferGetContent(tampon);
    sortie.assign(reinterpret_cast<const char*>(c), xmlOutputBufferGetSize(tampon));
  }
  xmlOutputBufferClose(tampon);
  return r >= 0;
}

enum class Cible { aucune, reponse, keyInfo };

struct Reference {
  Cible cible = Cible::aucune;
  bool correcte = false;
};

// One Reference of SignedInfo recomputed: its target, and whether its digest matches.
Reference verifier_reference(Signe& s, xmlNode* ref) {
  Reference r;
  const std::string uri = attribut(ref, "URI");
  if (uri.size() < 2 || uri[0] != '#') return r;
  const std::string id = uri.substr(1);
  xmlNode* noeud = nullptr;
  if (id == attribut(s.reponse, "Id")) {
    r.cible = Cible::reponse;
    noeud = s.reponse;
  } else if (s.keyInfo != nullptr && id == attribut(s.keyInfo, "Id")) {
    r.cible = Cible::keyInfo;
    noeud = s.keyInfo;
  } else {
    return r;
  }
  // Transforms: enveloped signature and the canonical forms only. A node set that no
  // transform canonicalises is given the inclusive form.
  bool enveloppee = false, exclusif = false;
  std::string prefixes;
  if (xmlNode* transforms = enfant_dsig(ref, "Transforms")) {
    for (xmlNode* t = transforms->children; t; t = t->next) {
      if (t->type != XML_ELEMENT_NODE) continue;
      if (!est(t, "Transform", kDsig)) return r;
      const std::string a = attribut(t, "Algorithm");
      if (a == kEnveloppee) {
        enveloppee = true;
      } else if (a == kExcC14n) {
        exclusif = true;
        for (xmlNode* p = t->children; p; p = p->next)
          if (nom_local(p) == "InclusiveNamespaces") prefixes = attribut(p, "PrefixList");
      } else if (a == kC14n) {
        exclusif = false;
      } else {
        return r;
      }
    }
  }
  const std::string methode = attribut(enfant_dsig(ref, "DigestMethod"), "Algorithm");
  const std::vector<uint8_t> attendu = base64(texte(enfant_dsig(ref, "DigestValue")));
  std::string octets;
  const Ensemble e{noeud, enveloppee ? s.signature : nullptr};
  if (!canonique(s.doc.get(), e, exclusif, prefixes, octets)) return r;
  uint8_t condensat[32];
  std::size_t taille = 0;
  const auto* donnees = reinterpret_cast<const uint8_t*>(octets.data());
  if (methode == kSha256) {
    SHA256_Calculer(donnees, octets.size(), condensat);
    taille = 32;
  } else if (methode == kSha1) {
    SHA1_Calculer(donnees, octets.size(), condensat);
    taille = 20;
  } else {
    return r;
  }
  r.correcte = attendu.size() == taille && std::memcmp(attendu.data(), condensat, taille) == 0;
  return r;
}

struct Condensats {
  bool reponse = false;  // a reference to the answer element, correct
  bool keyInfo = false;  // a reference to KeyInfo, correct
  bool toutes = true;    // every reference correct (and at least one)
};

Condensats verifier_condensats(Signe& s, bool lu) {
  Condensats c;
  c.toutes = lu;
  if (!lu) return c;
  int nombre = 0;
  for (xmlNode* ref = s.signedInfo->children; ref; ref = ref->next) {
    if (!est(ref, "Reference", kDsig)) continue;
    ++nombre;
    const Reference r = verifier_reference(s, ref);
    if (!r.correcte) c.toutes = false;
    if (r.cible == Cible::reponse && r.correcte) c.reponse = true;
    if (r.cible == Cible::keyInfo && r.correcte) c.keyInfo = true;
  }
  if (nombre == 0) c.toutes = false;
  return c;
}

// SignedInfo in the canonical form its CanonicalizationMethod names, when that method and the
// signature method are ones this check knows (exclusive or inclusive form, RSA-SHA256).
bool signed_info_canonique(Signe& s, std::string& octets) {
  const std::string c = attribut(enfant_dsig(s.signedInfo, "CanonicalizationMethod"), "Algorithm");
  const std::string m = attribut(enfant_dsig(s.signedInfo, "SignatureMethod"), "Algorithm");
  if (m != kRsaSha256) return false;
  std::string prefixes;
  if (xmlNode* cm = enfant_dsig(s.signedInfo, "CanonicalizationMethod"))
    for (xmlNode* p = cm->children; p; p = p->next)
      if (nom_local(p) == "InclusiveNamespaces") prefixes = attribut(p, "PrefixList");
  const Ensemble e{s.signedInfo, nullptr};
  if (c == kExcC14n) return canonique(s.doc.get(), e, true, prefixes, octets);
  if (c == kC14n) return canonique(s.doc.get(), e, false, "", octets);
  return false;
}

// ---------------------------------------------------------------------------------------------
// The checks

struct Controle {
  int64_t fenetre;
  const ControleReponseAMC& c;
  std::string flux;  // Actes_<section>.par
  bool ignorer = false;

  std::string cle(const char* nom, uint32_t taille) const {
    return Ini_LireCle(c.section, nom, "", flux.c_str(), taille);
  }
  // A failure that [SELAMC] Ignore may let through: true when the checks go on.
  bool continuer_malgre() const { return ignorer; }
};

bool ignorer_demande(int64_t fenetre) {
  if (!Ini_LireOuiNon("SELAMC", "Ignore", 0, Chemin_ProfilPrincipal())) return false;
  if (ModeTest() == 0) {
    Trace_Analyse("%s", "SELAMC Ignore=O refusé hors installation de test : contrôles AMC appliqués\n"_w1252.c_str());
    return false;
  }
  Trace_Analyse("%s", "ATTENTION : SELAMC Ignore=O, les échecs des contrôles de sécurité AMC sont ignorés (installation de test)\n"_w1252.c_str());
  ligne(fenetre, "\n*** Contrôles de sécurité AMC ignorés (installation de test) ***"_w1252);
  return true;
}

bool controle_identifiant(Controle& k) {
  std::string id = k.cle("Iddemande", kTailleIdentifiant);
  if (!id.empty() && id[0] == '_') id.erase(0, 1);
  const std::string envoye = Ini_LireCle("Standard", "HL7Id", "", Chemin_ProfilPrincipal());
  if (!envoye.empty() && id == envoye) {
    ligne(k.fenetre, "\nId de réponse cohérent avec l'id de demande"_w1252);
    return true;
  }
  ligne(k.fenetre, "\nIncohérence entre l'id de réponse et l'id de demande"_w1252);
  signaler(k.fenetre, kErreurTechnique);
  return k.continuer_malgre();
}

// The subject line and the common name's AMC number.
bool controle_certificat(Controle& k, const std::vector<uint8_t>& der) {
  char sujet[1024] = {}, cn[256] = {};
  Certificat_LireSujet(der.data(), static_cast<int64_t>(der.size()), sujet, sizeof sujet, cn,
                       sizeof cn);
  ligne(k.fenetre, "\nCertificat DN : ");
  ligne(k.fenetre, sujet);
  const std::string_view nom(cn);
  const std::size_t tiret = nom.rfind('-');
  const std::string_view numero = tiret == std::string_view::npos ? nom : nom.substr(tiret + 1);
  const std::string amc = k.cle("AMC", kTailleAmc);
  if (!amc.empty() && numero == amc) {
    ligne(k.fenetre, "\nCertificat AMC cohérent avec le numéro AMC"_w1252);
    return true;
  }
  ligne(k.fenetre, "\nIncohérence du certificat AMC avec le numéro AMC"_w1252);
  signaler(k.fenetre, kErreurTechnique);
  return k.continuer_malgre();
}

bool controle_usage(Controle& k, const std::vector<uint8_t>& der) {
  if (Certificat_PermetSignature(der.data(), static_cast<int64_t>(der.size())) != 1) {
    ligne(k.fenetre, "\nKeyUsage signature KO");
    signaler(k.fenetre,
             "Une erreur est survenue lors de la vérification de la réponse : certificat incorrect "
             "(extension KeyUsage n'autorisant pas l'usage de signature ou de non répudation)"_w1252);
    return false;
  }
  ligne(k.fenetre, "\nKeyUsage signature OK");
  return true;
}

// The distribution point is only shown: host, URL-decoded base and attribute.
void point_distribution(Controle& k, const std::vector<uint8_t>& der) {
  char url[1024] = {};
  if (Certificat_LireUrlCRL(der.data(), static_cast<int64_t>(der.size()), url, sizeof url) != 0 ||
      url[0] == '\0') {
    ligne(k.fenetre, "\nPoint de distribution CRL absent");
    return;
  }
  std::vector<std::string> elements;
  const std::string_view u(url);
  for (std::size_t i = 0;;) {
    const std::size_t f = u.find('/', i);
    elements.emplace_back(u.substr(i, f == std::string_view::npos ? std::string_view::npos : f - i));
    if (f == std::string_view::npos) break;
    i = f + 1;
  }
  if (elements.size() < 4) return;
  std::string base, attributCrl;
  const std::string& e4 = elements[3];
  if (const std::size_t q = e4.find('?'); q != std::string::npos) {
    char decode[kTailleUrlBase] = {};
    Url_Decoder(decode, sizeof decode, e4.data(), q, 0);
    base = decode;
    attributCrl = e4.substr(q + 1);
  }
  ligne(k.fenetre, "\nPoint de distribution CRL : " + elements[2] + " / " + base + " / " +
                       attributCrl);
}

bool controle_condensats(Controle& k, const Condensats& c) {
  const std::string nom = k.c.nom;
  ligne(k.fenetre, "\nHach " + nom + (c.reponse ? " OK" : " KO"));
  ligne(k.fenetre, std::string("\nHach KeyInfo") + (c.keyInfo ? " OK" : " KO"));
  // The answer's digest binds the body; every other reference must hold too (without a KeyInfo
  // reference the certificate is left to the chain and signature checks).
  if (c.reponse && c.toutes) return true;
  signaler(k.fenetre, kErreurSignature);
  return k.continuer_malgre();
}

bool controle_chaine(Controle& k, const std::string& certificat) {
  const std::string dossier = Ini_LireCle(Ini_SectionRepertoires(), "Certificats",
                                          Chemin_DossierProfil("Certificats"),
                                          Chemin_ProfilPrincipal());
  const std::string chaine = dossier + "/AMCchain.pem";
  const bool pem = access(chaine.c_str(), F_OK) == 0;
  const std::string ac = pem ? chaine : dossier + "/ACAMC.cer";
  const std::string racine = dossier + "/RootAMC.cer";
  if (ChargerMagasinCertificats(certificat.c_str(), ac.c_str(), racine.c_str(), nullptr) != 0) {
    ligne(k.fenetre, std::string("\nErreur vérification signature certificat AMC ("_w1252) +
                         std::to_string(DerniereErreurCertificat()) + ")");
    signaler(k.fenetre,
             "Une erreur est survenue lors de la vérification de la réponse : signature certificat "
             "incorrecte ou racine de confiance inadaptrée"_w1252);
    if (!k.continuer_malgre()) return false;
  } else {
    ligne(k.fenetre, "\nSignature certificat AMC OK");
  }
  if (!k.c.usage_et_revocation) return true;
  const std::string crl = Chemin_FichierInterfaceTexte("servercrl.crl");
  if (access(crl.c_str(), F_OK) != 0) return true;
  if (ChargerMagasinCertificats(certificat.c_str(), ac.c_str(), racine.c_str(), crl.c_str()) != 0) {
    ligne(k.fenetre, std::string("\nErreur vérification certificat AMC vs liste de révocation ("_w1252) +
                         std::to_string(DerniereErreurCertificat()) + ")");
    signaler(k.fenetre,
             "Une erreur est survenue lors de la vérification de la réponse : certificat incorrect "
             "vs liste de révocation"_w1252);
    return k.continuer_malgre();
  }
  ligne(k.fenetre, "\nCertificat AMC vs liste de révocation OK"_w1252);
  return true;
}

// The signature over the canonical SignedInfo, with the certificate's key (given to the
// checker as a private PEM file beside CertAMC.der, removed after).
bool controle_signature(Controle& k, Signe& s, bool lu, const std::vector<uint8_t>& der) {
  bool bonne = false;
  std::string signedInfo;
  const std::vector<uint8_t> valeur = base64(k.cle("Signature", kTailleSignature));
  if (lu && !der.empty() && !valeur.empty() && signed_info_canonique(s, signedInfo)) {
    std::string b64(der.size() / 3 * 4 + 8, '\0');
    Base64_Encoder(b64.data(), der.data(), der.size());
    b64.resize(std::strlen(b64.c_str()));
    std::string pem = "-----BEGIN CERTIFICATE-----\n";
    for (std::size_t i = 0; i < b64.size(); i += 64) pem += b64.substr(i, 64) + "\n";
    pem += "-----END CERTIFICATE-----\n";
    const std::string chemin = Chemin_FichierInterfaceTexte("CertAMC.pem");
    namespace pf = thelvane::plateforme;
    if (pf::remplacer_fichier(chemin, pem, pf::mode_sous_masque(kModeFichiers)) ==
        pf::EchecRemplacement::aucun) {
      bonne = Signature_VerifierCertificat(reinterpret_cast<const uint8_t*>(signedInfo.data()),
                                           signedInfo.size(), valeur.data(), valeur.size(),
                                           chemin.c_str()) == 0;
      unlink(chemin.c_str());
    }
  }
  const std::string nom = k.c.nom;
  if (bonne) {
    ligne(k.fenetre, "\nSignature " + nom + "(SignedInfo) OK");
    return true;
  }
  ligne(k.fenetre, "\nSignature " + nom + "(SignedInfo) KO");
  if (k.continuer_malgre()) return true;
  signaler(k.fenetre, kErreurSignature);
  return false;
}

bool controler(int64_t fenetre, const ControleReponseAMC& c) {
  Controle k{fenetre, c, Chemin_FichierInterfaceTexte(("Actes_" + std::string(c.section) + ".par").c_str())};
  k.ignorer = ignorer_demande(fenetre);
  if (!controle_identifiant(k)) return false;

  const std::vector<uint8_t> cle = base64(k.cle("Certificat", kTailleCertificat));
  const std::string cheminDer = Chemin_FichierInterfaceTexte("CertAMC.der");
  const std::string fichierDer = lire_fichier(cheminDer);
  // The certificate checked by the chain and used for the signature is the one of the key.
  std::vector<uint8_t> der(fichierDer.begin(), fichierDer.end());
  if (der != cle) der.clear();
  if (!controle_certificat(k, cle)) return false;
  if (c.usage_et_revocation) {
    if (!controle_usage(k, cle)) return false;
    point_distribution(k, cle);
  }
  Signe s;
  bool lu =
      lire_signe(lire_fichier(Chemin_FichierInterfaceTexte((std::string(c.nom) + "_recue.xml").c_str())),
                 c.nom, s);
  // The document checked is the answer whose keys the services read (not a copy left by an
  // earlier answer): same Id, same request identifier.
  if (lu) {
    std::string idDemande;
    for (xmlNode* e = s.reponse->children; e; e = e->next)
      if (e->type == XML_ELEMENT_NODE && nom_local(e).rfind("IdDemande", 0) == 0) {
        idDemande = texte(e);
        break;
      }
    lu = attribut(s.reponse, "Id") == k.cle("Id", kTailleIdentifiantReponse) &&
         idDemande == k.cle("Iddemande", kTailleIdentifiant);
  }
  if (!controle_condensats(k, verifier_condensats(s, lu))) return false;
  if (!controle_chaine(k, der.empty() ? std::string() : cheminDer)) return false;
  return controle_signature(k, s, lu, der);
}

}  // namespace

bool ReponseAMC_Controler(int64_t fenetre, const ControleReponseAMC& c) {
  if (c.section == nullptr || c.nom == nullptr) return false;
  try {
    return controler(fenetre, c);
  } catch (...) {
    // Memory short in the middle of a check: the answer is not authenticated.
    return false;
  }
}
